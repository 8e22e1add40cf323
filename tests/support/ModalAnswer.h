#pragma once

// Answering a modal dialog that the code under test opens, for widget tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace aurel::test {

// Runs `answer` on the next modal dialog of type Dialog once it is shown, from inside
// its nested event loop; call it just before the action that opens the dialog. The
// dialog is looked for on every turn of the event loop without blocking it, so work
// that runs the loop before the dialog opens (a process waited for) goes on meanwhile.
// A dialog that does not open within `timeoutMs` fails the test. To answer a dialog
// that the first one's answer opens, call this again from inside `answer`.
template <class Dialog>
void answerNextModal(std::function<void(Dialog*)> answer, int timeoutMs = 10000)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, answer, timeoutMs] {
        Dialog* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        const bool late = !dialog && clock.elapsed() > timeoutMs;
        if (!dialog && !late)
            return;
        poll->stop();
        poll->deleteLater();
        if (late)
            ADD_FAILURE() << "no " << Dialog::staticMetaObject.className() << " opened";
        else
            answer(dialog);
    });
    poll->start();
}

} // namespace aurel::test
