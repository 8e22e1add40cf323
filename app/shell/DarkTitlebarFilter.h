#pragma once

#include <QObject>

#include <memory>

namespace aurel {

class DarkCaption;

namespace style {

// Gives every dialog the dark caption each time it is shown, and a file dialog its
// readable sheet (fileDialogQss). Installed once on the application object
// (installDarkDialogs), so it sees the events of every object of the program; it acts
// only on the Show event of a QDialog (message boxes, input and file dialogs included)
// and never consumes an event. GUI thread only.
class DarkTitlebarFilter : public QObject {
    Q_OBJECT

public:
    // Uses the platform's dark caption.
    explicit DarkTitlebarFilter(QObject* parent = nullptr);
    // Uses the given one (tests hand in a recording fake; null: no caption).
    DarkTitlebarFilter(QObject* parent, std::unique_ptr<DarkCaption> caption);
    ~DarkTitlebarFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<DarkCaption> caption;
};

} // namespace style
} // namespace aurel
