/*
 * Works out how a song is named to the lyrics service, builds the lookup and keeps the answers on
 * disk. Title and artist give the cache key; under it a ".lrc" file holds found lyrics and a
 * ".none" file the time of a miss. readLyricsCache looks at ".lrc" first and ignores ".none" while
 * it exists, and storeLookupReply relies on that order. Sending the request is the caller's part,
 * as is passing in the folder, the key and the current time.
 */
#include "core/lyrics/OnlineLyrics.h"

#include "core/config/DataFolder.h"
#include "core/files/ReplaceFile.h"
#include "core/lyrics/LocalLyrics.h"
#include "platform/settings/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <climits>
#include <cmath>

namespace aurel::lyrics {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kFoundFreshDays = 30;
constexpr qint64 kMissFreshSeconds = 604800; // 7 days
constexpr double kMinDurationSec = 0.5;
const char* const kBaseKey = "lyricsBase";

// The whole file, or nothing when it cannot be opened or is larger than any lyrics we
// would have stored.
bool readSmallFile(const QString& path, QByteArray& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLyricsReplyBytes)
        return false;
    out = file.readAll();
    return true;
}

// Two digits at least, as the LRC time tags have them.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString lyricsCacheKey(const QString& title, const QString& artist)
{
    // Trimming and lower case let " Song" and "song" share an entry. Album and duration are not
    // part of it, so two recordings with the same title and artist share one too. The hash keeps
    // slashes and long titles out of the file name. Changing this formula would orphan the stored
    // files, contribution markers included.
    const QString identity = title.trimmed().toLower() + QLatin1Char('|') + artist.trimmed().toLower();
    return QString::fromLatin1(QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString lyricsCacheDir()
{
    const QString folder = dataDir() + QStringLiteral("/lyrics");
    QDir().mkpath(folder);
    return folder;
}

QString lyricsCachePath(const QString& folder, const QString& key, const char* suffix)
{
    return folder + QLatin1Char('/') + key + QLatin1String(suffix);
}

void forgetCachedLyrics(const QString& folder, const QString& key)
{
    // Both files must go, as either one could still answer the next lookup. The ".probe" marker
    // stays, so a handled song is not offered again.
    QFile::remove(lyricsCachePath(folder, key, ".lrc"));
    QFile::remove(lyricsCachePath(folder, key, ".none"));
}

QString lyricsStrip432(const QString& title)
{
    // GUI thread only (the lookup and its companions); the pattern is compiled once.
    static const QRegularExpression re(QString::fromUtf8("\\s*[_\\-\\s]*432\\s*(Hz|HZ|hz|赫兹)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    // The pattern is tied to the end: "Song_432Hz" becomes "Song", while "432Hz Song" stays. A
    // title of just "432Hz" becomes empty, which serviceSongFor meets with the file name.
    QString stripped = title;
    stripped.remove(re);
    return stripped.trimmed();
}

std::vector<Line> lyricsParseAny(const QString& text)
{
    // One valid time tag makes the whole text timed, and parseLrc then leaves out the untimed
    // lines.
    std::vector<Line> lines = parseLrc(text.toUtf8().toStdString());
    if (!lines.empty())
        return lines;
    // Plain lyrics: every non-empty line, untimed.
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            lines.push_back(Line{0, trimmed.toUtf8().toStdString()});
    }
    return lines;
}

QString localLrcText(const std::vector<Line>& lines)
{
    // A line at 0 ms cannot be told from an untimed one, so such lyrics go out plain.
    bool allTimed = true;
    for (const Line& line : lines)
        allTimed = allTimed && line.timeMs > 0;
    QString text;
    for (const Line& line : lines) {
        if (allTimed) {
            const int ms = line.timeMs;
            // 83456 ms becomes "[01:23.45]". Hundredths are cut, since rounding 995 ms or more
            // would give 100. Minutes may grow past two digits.
            text += QLatin1Char('[') + twoDigits(ms / 60000) + QLatin1Char(':') + twoDigits(ms % 60000 / 1000)
                    + QLatin1Char('.') + twoDigits(ms % 1000 / 10) + QLatin1Char(']');
        }
        text += QString::fromStdString(line.text) + QLatin1Char('\n');
    }
    return text;
}

ServiceSong serviceSongFor(const QString& path)
{
    ServiceSong song;
    Tags tags;
    // The result is not needed: a missing title is replaced below, and a missing artist is left
    // out of the query.
    readTags(path.toStdString(), tags);
    song.title = lyricsStrip432(QString::fromStdString(tags.title));
    // completeBaseName drops only the last extension, so "a.b.flac" gives "a.b".
    if (song.title.isEmpty())
        song.title = lyricsStrip432(QFileInfo(path).completeBaseName());
    song.artist = QString::fromStdString(tags.artist).trimmed();
    song.album = QString::fromStdString(tags.album).trimmed();
    song.durationSec = tags.durationSec;
    return song;
}

qint64 serviceDurationSec(double durationSec)
{
    // The upper bound keeps the value within int. Whatever passes the lower one rounds to at least
    // 1, so 0 can only mean unknown.
    if (!std::isfinite(durationSec) || durationSec <= kMinDurationSec || durationSec >= double(INT_MAX))
        return 0;
    // Adding a half before the cut rounds to the nearest second: 215.4 gives 215 and 215.5 gives
    // 216.
    return qint64(durationSec + 0.5);
}

QString lyricsServiceBase()
{
    return openSettings()->value(QLatin1String(kBaseKey)).toString();
}

QUrl lyricsServiceUrl(const QString& base, const QString& path)
{
    // Trailing slashes are cut so that the joined path does not begin with two.
    QString root = base.trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QUrl url(root + path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // StrictMode alone is not enough: a base without a scheme or host can still parse as a
    // relative URL, which names no server.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

QByteArray lyricsSongQuery(const QString& title, const QString& artist)
{
    // Encoded here, not by QUrlQuery: that one leaves "+" as it is, and a service that
    // decodes the query as a form reads it as a space.
    QByteArray query = "title=" + QUrl::toPercentEncoding(title);
    if (!artist.isEmpty())
        query += "&artist=" + QUrl::toPercentEncoding(artist);
    return query;
}

QUrl lyricsLookupUrl(const QString& base, const QString& title, const QString& artist, double durationSec)
{
    QUrl url = lyricsServiceUrl(base, QStringLiteral("/lyric"));
    if (!url.isValid())
        return {};
    QByteArray query = lyricsSongQuery(title, artist);
    if (const qint64 seconds = serviceDurationSec(durationSec); seconds > 0)
        query += "&duration=" + QByteArray::number(seconds);
    // The query is already percent-encoded; DecodedMode would encode its percent signs a second
    // time.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

CachedLyrics readLyricsCache(const QString& folder, const QString& key, const QDateTime& now)
{
    CachedLyrics cached;
    const QString lrcPath = lyricsCachePath(folder, key, ".lrc");
    const QFileInfo lrc(lrcPath);
    if (lrc.exists()) {
        QByteArray bytes;
        if (readSmallFile(lrcPath, bytes))
            cached.lines = lyricsParseAny(QString::fromUtf8(bytes));
        if (!cached.lines.empty()) {
            cached.kind = CachedLyrics::Kind::Lyrics;
            // Whole days, cut: 30 days and 23 hours still count as 30, so lyrics turn stale at 31
            // days. Stale lines are returned all the same, only with `fresh` false.
            const qint64 ageDays = lrc.lastModified().secsTo(now) / kSecondsPerDay;
            cached.fresh = ageDays <= kFoundFreshDays;
        }
        // An unreadable or empty lyrics file is asked for again; a miss older than it
        // does not stand in for it.
        return cached;
    }

    QByteArray stamp;
    if (!readSmallFile(lyricsCachePath(folder, key, ".none"), stamp))
        return cached;
    // The time of the miss is the file's content, not its modification time; text that is no ISO
    // date counts as no entry.
    const QDateTime missed = QDateTime::fromString(QString::fromUtf8(stamp).trimmed(), Qt::ISODate);
    if (missed.isValid() && missed.secsTo(now) < kMissFreshSeconds) {
        cached.kind = CachedLyrics::Kind::Miss;
        cached.fresh = true;
    }
    return cached;
}

LookupReply readLookupReply(const QByteArray& body, bool errorStatus)
{
    LookupReply reply;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return reply;
    const QJsonObject object = document.object();
    // An error reply in JSON without "found" says nothing about the song. Taking it for a miss
    // would hold back the lookup for 7 days.
    if (errorStatus && !object.contains(QLatin1String("found")))
        return reply;
    reply.answered = true;
    if (!object.value(QLatin1String("found")).toBool())
        return reply;
    const QString synced = object.value(QLatin1String("synced")).toString();
    // Timed lyrics are preferred to plain ones. "found" true with both empty leaves `lyrics`
    // empty, which storeLookupReply files as a miss.
    reply.lyrics = synced.isEmpty() ? object.value(QLatin1String("plain")).toString() : synced;
    return reply;
}

void storeLookupReply(const QString& folder, const QString& key, const LookupReply& reply, const QDateTime& now)
{
    // A failed lookup changes nothing, so older lyrics stay usable.
    if (!reply.answered)
        return;
    const QString lrcPath = lyricsCachePath(folder, key, ".lrc");
    // An older ".none" can stay, because readLyricsCache does not look at it while the lyrics file
    // exists.
    if (!reply.lyrics.isEmpty()) {
        replaceFile(lrcPath, reply.lyrics.toUtf8());
        return;
    }
    // The old lyrics file has to go, or readLyricsCache would stop at it and not reach the miss.
    QFile::remove(lrcPath);
    replaceFile(lyricsCachePath(folder, key, ".none"), now.toString(Qt::ISODate).toUtf8());
}

} // namespace aurel::lyrics
