#pragma once

#include "core/lyrics/LyricsText.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <vector>

class QNetworkReply;

namespace aurel {

// Finds the current song's lyrics, without widgets: local lyrics come first (a sidecar
// LRC file, then the file's lyrics tag); without them the song is named by its title and
// artist tags (the file name when it has no title) and looked up in the online lyrics
// service, behind the lyrics cache of found lyrics (30 days) and misses (7 days). What
// is known is told by `shown` or `waiting`; the views (LyricsLookup) show it.
//
// The service's base address is the setting "lyricsBase" (an http or https address,
// "/lyric" is appended); while it is empty no request is sent and only the cache
// answers.
//
// At most one request is in flight for a key: a song change to a song of the same
// title and artist waits for the pending answer. Every answer updates the cache; it is
// told only while the current song still has that key.
//
// Owned by the Application (one for the program's run). GUI thread only: reload and the
// reply handlers; the signals are emitted there, during reload or from a reply.
class LyricsSource : public QObject {
    Q_OBJECT

public:
    explicit LyricsSource(QObject* parent = nullptr);
    ~LyricsSource() override;

    // The current song is now `path` (empty: none). Tells what is known at once; an
    // online answer comes later. Returns the song's local lyrics as LRC text for the
    // lyrics contribution, empty when it has none.
    QString reload(const QString& path);

signals:
    // The current song's lyrics: `lines` when `found`, else none (no lyrics).
    void shown(const std::vector<lyrics::Line>& lines, bool found);
    // The service is being asked for the current song; nothing is known yet.
    void waiting();

private:
    void request(const QString& key, const QString& title, const QString& artist, double durationSec);
    void onReply(QNetworkReply* reply, const QString& key, const QString& folder);

    // Keys of the requests in flight.
    QSet<QString> pendingKeys;
    // The cache key of the current song while it waits for the service or shows its
    // cached lyrics; empty for local lyrics and for no song.
    QString currentKey;
};

} // namespace aurel
