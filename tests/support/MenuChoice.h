#pragma once

// Picking an entry of an open menu as the keyboard would, for widget tests.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QString>
#include <QTest>

namespace aurel::test {

// Chooses the entry with this text; a missing entry fails the test and closes the menu.
inline void chooseMenuEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    menu->close();
}

} // namespace aurel::test
