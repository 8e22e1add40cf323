#pragma once

// Answering modal dialogs from a timer, as the user would, for widget tests.

#include <QAbstractButton>
#include <QApplication>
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

} // namespace aurel::test
