#pragma once

// Answering the program's pop-up menus and modal dialogs as the user would, for widget
// tests: each step runs on the next menu or dialog that comes up, from inside its
// nested event loop (a timer looks for it every few milliseconds). Steps run in order,
// each on a pop-up other than the one before it, so a menu, the file dialog it leads
// to and a warning after that can be answered in one script. A step that stops on a
// failed assertion has its pop-up closed (runPopupStep).

#include "tests/support/PopupStep.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace aurel::test {

class PopupScript {
public:
    using Step = std::function<void(QWidget*)>;

    explicit PopupScript(std::vector<Step> steps)
        : steps_(std::move(steps))
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
        timer_.start(10);
    }

    // Every step has run.
    bool done() const { return next_ == steps_.size(); }
    size_t stepsRun() const { return next_; }

private:
    void poll()
    {
        if (done()) {
            timer_.stop();
            return;
        }
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            popup = QApplication::activeModalWidget();
        if (!popup || !popup->isVisible() || popup == last_.data())
            return;
        last_ = popup;
        // A step may open the next pop-up itself (a menu entry that opens a dialog):
        // the step is counted before it runs.
        const Step& step = steps_[next_++];
        runPopupStep(popup, step);
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
};

} // namespace aurel::test
