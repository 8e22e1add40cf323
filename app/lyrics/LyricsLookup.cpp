#include "app/lyrics/LyricsLookup.h"

#include "app/lyrics/LyricsPanel.h"
#include "app/lyrics/LyricsWindow.h"
#include "core/lyrics/LocalLyrics.h"
#include "core/lyrics/OnlineLyrics.h"
#include "core/net/Net.h"

#include <QDateTime>
#include <QFileInfo>
#include <QNetworkReply>
#include <QUrl>

namespace aurel {

namespace {

constexpr int kLookupTimeoutMs = 5000;
const char* const kNoLyricsHint = "这首歌没有歌词（纯音乐或未收录）· 同目录放同名 .lrc 也能显示";

} // namespace

LyricsLookup::LyricsLookup(LyricsPanel* lyricsPanel, QObject* parent)
    : QObject(parent)
    , panel(lyricsPanel)
{
}

LyricsLookup::~LyricsLookup() = default;

void LyricsLookup::showAlsoIn(LyricsWindow* lyricsWindow)
{
    window = lyricsWindow;
}

QString LyricsLookup::reload(const QString& path)
{
    currentKey.clear();
    songName = QFileInfo(path).fileName();
    const std::string file = path.toStdString();
    std::vector<lyrics::Line> local;
    if (!path.isEmpty() && lyrics::loadForAudio(file, local)) {
        show(local, true);
        return lyrics::localLrcText(local);
    }
    if (path.isEmpty()) {
        show({}, false);
        return {};
    }

    const lyrics::ServiceSong song = lyrics::serviceSongFor(path);
    if (song.title.isEmpty()) {
        show({}, false);
        return {};
    }

    const QString key = lyrics::lyricsCacheKey(song.title, song.artist);
    currentKey = key;
    const lyrics::CachedLyrics cached =
        lyrics::readLyricsCache(lyrics::lyricsCacheDir(), key, QDateTime::currentDateTime());
    switch (cached.kind) {
    case lyrics::CachedLyrics::Kind::Lyrics:
        // Old lyrics stay shown while the service is asked for newer ones.
        show(cached.lines, true);
        break;
    case lyrics::CachedLyrics::Kind::Miss:
        show({}, false);
        break;
    case lyrics::CachedLyrics::Kind::Nothing:
        showWaiting();
        break;
    }
    if (!cached.fresh)
        request(key, song.title, song.artist, song.durationSec);
    return {};
}

void LyricsLookup::show(const std::vector<lyrics::Line>& lines, bool found)
{
    if (panel) {
        if (found)
            panel->setLines(lines, QString());
        else
            panel->setLines({}, QString::fromUtf8(kNoLyricsHint));
    }
    // The window's own empty text stands for "no lyrics" there.
    showInWindow(found ? lines : std::vector<lyrics::Line>{});
}

void LyricsLookup::showWaiting()
{
    if (panel)
        panel->setLines({}, QString());
    showInWindow({});
}

void LyricsLookup::showInWindow(const std::vector<lyrics::Line>& lines)
{
    if (!window)
        return;
    window->setSongName(songName);
    window->setLines(lines);
}

void LyricsLookup::request(const QString& key, const QString& title, const QString& artist, double durationSec)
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
    // Deleted also when this lookup has gone before its reply came.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void LyricsLookup::onReply(QNetworkReply* reply, const QString& key, const QString& folder)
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
    show(lines, !lines.empty());
}

} // namespace aurel
