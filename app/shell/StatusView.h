#pragma once

#include <QWidget>

namespace aurel {

class ElidedLabel;

// The now-playing header of the play page: the song line and the one status line that
// every part of the program writes its messages to. Both lines take the width the
// window gives them: a long name is cut in the middle, a long status at its end, and
// the whole text is the line's tool tip. GUI thread only.
class StatusView : public QWidget {
public:
    explicit StatusView(QWidget* parent = nullptr);

    void setSongName(const QString& name);

    // Replaces the status at once; the text stays until the next call (no queue, no
    // history, no time-out). An empty text clears the line. Callers start their
    // messages with a marker character ("✅", "⚠", "⏳" ...).
    void setStatus(const QString& text);
    // The same, in the error colour: something the user asked for failed. The next
    // setStatus shows in the usual colour again.
    void setErrorStatus(const QString& text);

private:
    void showStatus(const QString& text, bool error);

    ElidedLabel* songLabel = nullptr;
    ElidedLabel* statusLabel = nullptr;
    bool showingError = false;
};

} // namespace aurel
