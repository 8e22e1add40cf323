#pragma once

// Answering modal dialogs that the code under test opens, as the user would, for
// widget tests.

#include "tests/support/PopupStep.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace aurel::test {

// Answers modal dialogs from a timer: `answer` gets each dialog once it is on screen.
// With Count::One it answers the next dialog only; with Count::Every each dialog that
// opens while it lives, one after the other. A test that expects a dialog checks
// answered() after waiting for it. A dialog whose answer stops on a failed assertion is
// closed (runPopupStep), here and in answerNextModal().
class ModalAnswerer {
public:
    enum class Count { One, Every };

    explicit ModalAnswerer(std::function<void(QWidget*)> answer, Count count = Count::One)
        : answer_(std::move(answer))
        , count_(count)
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal == last_)
                return;
            if (count_ == Count::One)
                timer_.stop();
            last_ = modal;
            ++answered_;
            runPopupStep(modal, answer_);
        });
        timer_.start(10);
    }
    bool answered() const { return answered_ > 0; }
    int answeredCount() const { return answered_; }

private:
    std::function<void(QWidget*)> answer_;
    Count count_;
    QTimer timer_;
    // The dialog answered last: it may take a moment to close.
    QPointer<QWidget> last_;
    int answered_ = 0;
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
            runPopupStep(dialog, [&answer, dialog](QWidget*) { answer(dialog); });
    });
    poll->start();
}

} // namespace aurel::test
