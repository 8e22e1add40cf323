#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace aurel {

class Application;
class LyricsContributor;
class LyricsFeedbackFlow;
class LyricsLookup;
class LyricsPanel;
class LyricsWindow;
class PlayerController;
struct DisplayState;

// The window's lyrics: the lyrics tab's panel and the floating lyrics window (made on
// first use), filled by the lookup of the current song's lyrics (local, cached or
// online) and moved with the playing position; a click on a line seeks there. The
// feedback menu of either of them reports on the current song's lyrics, and local
// lyrics of a song that has played for kContributeAfterSeconds are offered to the
// public lyrics library once per song change.
//
// Made by the window with its services and the panel it built. GUI thread only; a
// child of the window. The services outlive it.
class LyricsFlow : public QObject {
    Q_OBJECT

public:
    // Local lyrics are offered for contribution after this much playing.
    static constexpr double kContributeAfterSeconds = 3.0;

    // `window` is the parent of the flow, of the floating window and of the dialogs.
    LyricsFlow(Application& services, LyricsPanel& panel, QWidget* window);

    // One published snapshot (the flow listens to the controller's snapshots itself): a
    // new current song loads its lyrics; the highlight moves with the position; local
    // lyrics may be offered.
    void follow(const DisplayState& state);
    // Opens the floating lyrics window (made on first use, with the current song's
    // lyrics and position) and brings it to the front.
    void showWindow();

signals:
    // A message for the status line: a feedback report's progress or outcome, a shared
    // upload.
    void statusNotice(const QString& text);

private:
    // The lyrics feedback menu for the current song.
    void askFeedback();

    QWidget* const window;
    PlayerController& controller;
    LyricsPanel& panel;
    LyricsLookup* lookup = nullptr;
    LyricsFeedbackFlow* feedback = nullptr;
    LyricsContributor* contributor = nullptr;
    // Null until first opened.
    LyricsWindow* floating = nullptr;
    // The song whose lyrics are loaded, that song's local LRC text (empty: none) and
    // whether it was offered to the public lyrics library.
    QString songPath;
    QString localLrcText;
    bool contributed = false;
};

} // namespace aurel
