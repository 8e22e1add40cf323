#pragma once

// Answering modal dialogs as the user would, for widget tests (programs that link the
// widgets; header only).

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace aurel::test {

// Answers modal dialogs from a timer: `answer` gets each dialog once it is on screen.
// With Count::One it answers the next dialog only; with Count::Every each dialog that
// opens while it lives, one after the other. A test that expects a dialog checks
// answered() after waiting for it.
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
            answer_(modal);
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

} // namespace aurel::test
