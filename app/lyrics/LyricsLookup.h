#pragma once

#include "core/lyrics/LyricsText.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace aurel {

class LyricsPanel;
class LyricsSource;
class LyricsWindow;

// Shows the lyrics the services' LyricsSource finds for the current song in the lyrics
// panel and, once it has been opened, the floating lyrics window: found lines, the "no
// lyrics" hint, or, while the service is being asked, the panel's empty state (never
// the previous song's lyrics).
//
// GUI thread only: reload, the source's signals and the panel. The source outlives the
// lookup.
class LyricsLookup : public QObject {
    Q_OBJECT

public:
    // `panel` may go before the lookup; nothing is shown then.
    LyricsLookup(LyricsSource& source, LyricsPanel* panel, QObject* parent = nullptr);
    ~LyricsLookup() override;

    // From now on every song's lyrics and file name are shown in `window` too (it may go
    // before the lookup). The next reload fills it.
    void showAlsoIn(LyricsWindow* window);

    // The current song is now `path` (empty: none). Shows what is known at once; an
    // online answer comes later. Returns the song's local lyrics as LRC text for the
    // lyrics contribution, empty when it has none.
    QString reload(const QString& path);

private:
    // The show step: found lines, or the "no lyrics" hint.
    void show(const std::vector<lyrics::Line>& lines, bool found);
    // The panel's empty state while the service is being asked.
    void showWaiting();
    // The window's part of the show step: the song's file name and the lines (none: its
    // own empty text).
    void showInWindow(const std::vector<lyrics::Line>& lines);

    LyricsSource& source;
    QPointer<LyricsPanel> panel;
    QPointer<LyricsWindow> window;
    // The current song's file name, without its folder (empty: no song).
    QString songName;
};

} // namespace aurel
