#pragma once

#include <QWidget>

class QLabel;

namespace aurel {

// The now-playing header of the play page: the song line and the one status line that
// every part of the program writes its messages to. GUI thread only.
class StatusView : public QWidget {
public:
    explicit StatusView(QWidget* parent = nullptr);

    void setSongName(const QString& name);

    // Replaces the status at once; the text stays until the next call (no queue, no
    // history, no time-out). An empty text clears the line. Callers start their
    // messages with a marker character ("✅", "⚠", "⏳" ...).
    void setStatus(const QString& text);

private:
    QLabel* songLabel = nullptr;
    QLabel* statusLabel = nullptr;
};

} // namespace aurel
