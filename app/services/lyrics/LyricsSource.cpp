#include "app/services/lyrics/LyricsSource.h"

#include "core/lyrics/LocalLyrics.h"
#include "core/lyrics/OnlineLyrics.h"
#include "core/net/Net.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QUrl>

namespace aurel {

namespace {

constexpr int kLookupTimeoutMs = 5000;

} // namespace

LyricsSource::LyricsSource(QObject* parent) : QObject(parent) {}

LyricsSource::~LyricsSource() = default;

QString LyricsSource::reload(const QString& path)
{
    currentKey.clear();
    const std::string file = path.toStdString();
    std::vector<lyrics::Line> local;
    if (!path.isEmpty() && lyrics::loadForAudio(file, local)) {
        emit shown(local, true);
        return lyrics::localLrcText(local);
    }
    if (path.isEmpty()) {
        emit shown({}, false);
        return {};
    }

    const lyrics::ServiceSong song = lyrics::serviceSongFor(path);
    if (song.title.isEmpty()) {
        emit shown({}, false);
        return {};
    }

    const QString key = lyrics::lyricsCacheKey(song.title, song.artist);
    currentKey = key;
    const lyrics::CachedLyrics cached =
        lyrics::readLyricsCache(lyrics::lyricsCacheDir(), key, QDateTime::currentDateTime());
    switch (cached.kind) {
    case lyrics::CachedLyrics::Kind::Lyrics:
        // Old lyrics stay shown while the service is asked for newer ones.
        emit shown(cached.lines, true);
        break;
    case lyrics::CachedLyrics::Kind::Miss:
        emit shown({}, false);
        break;
    case lyrics::CachedLyrics::Kind::Nothing:
        emit waiting();
        break;
    }
    if (!cached.fresh)
        request(key, song.title, song.artist, song.durationSec);
    return {};
}

void LyricsSource::request(const QString& key, const QString& title, const QString& artist, double durationSec)
{
    if (pendingKeys.contains(key))
        return; // the pending request answers for this song too
    const QUrl url = lyrics::lyricsLookupUrl(lyrics::lyricsServiceBase(), title, artist, durationSec);
    if (!url.isValid())
        return; // no service configured: the cache is all there is
    pendingKeys.insert(key);
    const QString folder = lyrics::lyricsCacheDir();
    QNetworkReply* reply = Net::getBounded(url, kLookupTimeoutMs, lyrics::kMaxLyricsReplyBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, folder] { onReply(reply, key, folder); });
    // Deleted also when this source has gone before its reply came.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void LyricsSource::onReply(QNetworkReply* reply, const QString& key, const QString& folder)
{
    pendingKeys.remove(key);
    const lyrics::LookupReply answer =
        lyrics::readLookupReply(Net::body(reply), reply->error() != QNetworkReply::NoError);
    if (!answer.answered)
        return; // no answer (no connection, time-out, an error page): the next song change asks again
    lyrics::storeLookupReply(folder, key, answer, QDateTime::currentDateTime());
    // An answer for a song that is no longer current only fills the cache.
    if (key != currentKey)
        return;
    const std::vector<lyrics::Line> lines = lyrics::lyricsParseAny(answer.lyrics);
    emit shown(lines, !lines.empty());
}

} // namespace aurel
