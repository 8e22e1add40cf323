#pragma once

#include <QString>
#include <QWidget>

class QTimer;

namespace aurel {

class ElidedLabel;

// The now-playing header of the play page: the song line and the one status line that
// every part of the program writes its messages to. Both lines take the width the
// window gives them: a long name is cut in the middle, a long status at its end, and
// the whole text is the line's tool tip. GUI thread only.
//
// The status line shows one of two kinds of text. The standing status is what the
// player says about the song now; it is given again with every published state, about
// five times a second while a song plays. A notice confirms something the user just did
// ("✅ 已新建歌单…"); it is held for a few seconds in front of the standing status, which
// would otherwise replace it before it could be read, and the latest standing status
// returns when the notice ends, in its own colour.
class StatusView : public QWidget {
public:
    explicit StatusView(QWidget* parent = nullptr);

    void setSongName(const QString& name);

    // The standing status: shown at once, or when the notice that is up ends. It stays
    // until the next call (no queue, no history). An empty text clears the line. Callers
    // start their messages with a marker character ("✅", "⚠", "⏳" ...).
    void setStatus(const QString& text);
    // The same, in the error colour: something the user asked for failed. The next
    // setStatus shows in the usual colour again.
    void setErrorStatus(const QString& text);

    // Shows `text` at once, in the usual colour, and holds it for kNoticeMs against the
    // standing status; a newer notice replaces it and is held for the full time again.
    void showNotice(const QString& text);
    // The same, held for holdMs: for what the user must not miss while the player
    // starts (a damaged list), which standing texts would soon cover.
    void showNoticeFor(const QString& text, int holdMs);

    // How long a notice stays before the standing status returns, in ms.
    static constexpr int kNoticeMs = 4000;
    // How long a warning found at start stays, in ms.
    static constexpr int kStartWarningMs = 30000;

private:
    void setStanding(const QString& text, bool error);
    void showLine(const QString& text, bool error);

    ElidedLabel* songLabel = nullptr;
    ElidedLabel* statusLabel = nullptr;
    // The latest standing status and its tone, shown again when a notice ends.
    QString standingStatus;
    bool standingError = false;
    // The tone the status line is drawn in now.
    bool showingError = false;
    // Runs while a notice is up.
    QTimer* noticeTimer = nullptr;
};

} // namespace aurel
