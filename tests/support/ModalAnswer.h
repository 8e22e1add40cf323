#pragma once

// Answering modal dialogs that the code under test opens, as the user would, for
// widget tests.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace aurel::test {

// Answers the next modal dialog: `answer` gets the dialog once it is on screen. The
// test checks answered() afterwards (a dialog that never showed up is not answered).
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer)
        : answer_(std::move(answer))
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            timer_.stop();
            answered_ = true;
            answer_(modal);
        });
        timer_.start(10);
    }
    bool answered() const { return answered_; }

private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    bool answered_ = false;
};

// The dialog's button with this text, or null.
inline QAbstractButton* buttonWithText(QWidget* dialog, const QString& text)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}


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
