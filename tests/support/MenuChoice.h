#pragma once

// Answering menus and dialogs that run their own event loop, for widget tests.

#include "tests/support/PopupStep.h"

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

namespace detail {

// Polls every 10 ms until `find` gives a widget, then runs `act` on it once (closing it
// when `act` stopped on a failed assertion). Deleting the returned timer stops waiting.
inline QTimer* onNextWidget(std::function<QWidget*()> find, std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, find = std::move(find), act = std::move(act)] {
        QWidget* found = find();
        if (!found)
            return;
        poll->stop();
        poll->deleteLater();
        runPopupStep(found, act);
    });
    poll->start();
    return poll;
}

} // namespace detail

// Runs `act` on the next pop-up menu or modal dialog that opens, from inside its
// nested event loop.
inline void onNextPopup(std::function<void(QWidget*)> act)
{
    detail::onNextWidget(
        [] {
            QWidget* popup = QApplication::activePopupWidget();
            return popup ? popup : QApplication::activeModalWidget();
        },
        std::move(act));
}

// Runs `act` on the next pop-up menu that opens, from inside its nested event loop.
// Deleting the returned timer stops waiting.
inline QTimer* onNextMenu(std::function<void(QMenu*)> act)
{
    return detail::onNextWidget([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                                [act = std::move(act)](QWidget* menu) { act(static_cast<QMenu*>(menu)); });
}

// Runs `act` on the next modal dialog that opens, passing over the menus that open
// before it (a dialog opened from a menu entry).
inline void onNextDialog(std::function<void(QWidget*)> act)
{
    detail::onNextWidget([] { return QApplication::activeModalWidget(); }, std::move(act));
}

} // namespace aurel::test
