#pragma once

// Answering menus and dialogs that run their own event loop, for widget tests.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QString>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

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

// Runs `act` on the next pop-up menu or modal dialog that opens, from inside its
// nested event loop.
inline void onNextPopup(std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            popup = QApplication::activeModalWidget();
        if (!popup)
            return;
        poll->stop();
        poll->deleteLater();
        act(popup);
    });
    poll->start();
}

} // namespace aurel::test
