#pragma once

#include "core/lyrics/LyricsText.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <vector>

class QNetworkReply;

namespace aurel {

class LyricsPanel;
class LyricsWindow;

// Decides which lyrics the user sees for the current song and shows them in the lyrics
// panel and, once it has been opened, the floating lyrics window. Local lyrics come first (a sidecar LRC file, then the file's lyrics tag);
// without them the song is named by its title and artist tags (the file name when it
// has no title) and looked up in the online lyrics service, behind the lyrics cache of
// found lyrics (30 days) and misses (7 days).
//
// The service's base address is the setting "lyricsBase" (an http or https address,
// "/lyric" is appended); while it is empty no request is sent and only the cache
// answers.
//
// At most one request is in flight for a key: a song change to a song of the same
// title and artist waits for the pending answer. Every answer updates the cache; it is
// shown only while the current song still has that key. While a request is pending the
// panel (and the window) shows its empty state, never the previous song's lyrics.
//
// GUI thread only: reload, the reply handlers and the panel.
class LyricsLookup : public QObject {
    Q_OBJECT

public:
    // `panel` may go before the lookup; nothing is shown then.
    explicit LyricsLookup(LyricsPanel* panel, QObject* parent = nullptr);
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
    void request(const QString& key, const QString& title, const QString& artist, double durationSec);
    void onReply(QNetworkReply* reply, const QString& key, const QString& folder);

    QPointer<LyricsPanel> panel;
    QPointer<LyricsWindow> window;
    // The current song's file name, without its folder (empty: no song).
    QString songName;
    // Keys of the requests in flight.
    QSet<QString> pendingKeys;
    // The cache key of the current song while it waits for the service or shows its
    // cached lyrics; empty for local lyrics and for no song.
    QString currentKey;
};

} // namespace aurel
