#pragma once

// The online side of the lyrics: how a song is named to the lyrics service, the local
// cache of its answers, and how an answer is read. Songs are identified by title and
// artist; the cache keeps found lyrics as "<key>.lrc" (fresh for 30 days) and misses as
// "<key>.none" (fresh for 7 days) in the data directory's "lyrics" folder.
//
// Functions of their input plus the cache folder, the song's file and the settings;
// GUI thread (the lookup, the contribution and the feedback use them), but nothing here
// holds state.

#include "core/lyrics/LyricsText.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <vector>

namespace aurel::lyrics {

// Lower-case hexadecimal SHA-1 (40 characters) of the UTF-8 bytes of
// lower(trimmed title) + "|" + lower(trimmed artist).
QString lyricsCacheKey(const QString& title, const QString& artist);

// The data directory followed by "/lyrics", created (with its parents) on every call.
// A folder that cannot be made is still returned: writes into it then fail silently.
QString lyricsCacheDir();

// The cache file of `key` in `folder` with its suffix (".lrc", ".none", ".probe").
QString lyricsCachePath(const QString& folder, const QString& key, const char* suffix);

// Drops what the cache knows about `key` ("<key>.lrc" and "<key>.none"), so that the
// next lookup asks the service. The ".probe" marker of the contribution stays.
void forgetCachedLyrics(const QString& folder, const QString& key);

// A title without a trailing "432Hz" marker ("Song_432Hz", "Song - 432 赫兹" -> "Song"),
// trimmed.
QString lyricsStrip432(const QString& title);

// LRC text as timed lines; text without any time tag as untimed lines (time 0), one per
// non-empty line, trimmed.
std::vector<Line> lyricsParseAny(const QString& text);

// Local lines as LRC text for the service: "[mm:ss.cc]text\n" per line when every line
// is timed after 0 ms, else "text\n" per line without tags. Empty for no lines.
QString localLrcText(const std::vector<Line>& lines);

// A song as the lyrics service knows it (lookup, contribution, feedback).
struct ServiceSong {
    // The title tag without a "432Hz" mark, else the file's base name stripped the
    // same way; empty when the song cannot be named (nothing is sent for it then).
    QString title;
    QString artist;     // trimmed
    QString album;      // trimmed
    double durationSec = 0; // the tag duration; 0 when unknown
};

// The tags of the audio file at `path` as the service names the song.
ServiceSong serviceSongFor(const QString& path);

// A duration as the service takes it: whole seconds, rounded (add 0.5, truncate), for
// a duration above 0.5 s; 0 for anything else (unknown, NaN, out of range).
qint64 serviceDurationSec(double durationSec);

// The service's base address: the setting "lyricsBase" (empty: no service, nothing is
// ever sent).
QString lyricsServiceBase();

// base + path (path starting with "/"; trailing slashes of the base dropped). Invalid
// for a base that is not an http or https address with a host: nothing is sent then.
QUrl lyricsServiceUrl(const QString& base, const QString& path);

// The query that names a song: "title=" always, "&artist=" when the artist is not
// empty. Every value is percent-encoded byte for byte (a "+" or "&" in a title reaches
// the service as itself, not as a space or a new key).
QByteArray lyricsSongQuery(const QString& title, const QString& artist);

// The service's lookup address: base + "/lyric" with the song's query and "duration"
// (serviceDurationSec, when above 0). Invalid as lyricsServiceUrl.
QUrl lyricsLookupUrl(const QString& base, const QString& title, const QString& artist, double durationSec);

// Replies larger than this are dropped unread: no lyrics file comes near it.
constexpr qint64 kMaxLyricsReplyBytes = 4 * 1024 * 1024;

// What the cache holds for a key.
struct CachedLyrics {
    enum class Kind {
        Nothing, // no usable entry: ask the service
        Lyrics,  // found lyrics, in `lines` (never empty)
        Miss,    // the service had none, within the last 7 days (always fresh)
    };
    Kind kind = Kind::Nothing;
    std::vector<Line> lines;
    // Lyrics: modified at most 30 whole days before `now`; no new request is needed.
    // Miss: always true. Nothing: false.
    bool fresh = false;
};

// Reads the cache entry of `key` in `folder` as of `now` (local time). A ".lrc" file
// that exists decides alone: shown when it parses, refreshed when older than 30 days or
// unreadable; only without one does a ".none" file younger than 7 days (or dated in the
// future) count as a miss. A ".none" whose text is not an ISO date and time counts for
// nothing.
CachedLyrics readLyricsCache(const QString& folder, const QString& key, const QDateTime& now);

// The meaning of a finished lookup reply.
struct LookupReply {
    // The service answered: lyrics found, or explicitly none. False for no data, for a
    // body that is not a JSON object (a proxy's page), and for an error status whose
    // object does not say "found" (an error JSON): such a reply changes nothing and the
    // next song change asks again.
    bool answered = false;
    // The lyrics text ("synced", else "plain"); empty when the service has none.
    QString lyrics;
};

// `body` as the service sent it, `errorStatus` when the reply reported an error (an HTTP
// error status among them).
LookupReply readLookupReply(const QByteArray& body, bool errorStatus);

// Records an answered reply for `key` in `folder`: lyrics replace "<key>.lrc"; a miss
// removes "<key>.lrc" and writes `now` (local, ISO date and time) into "<key>.none".
// Failed writes are silent. An unanswered reply changes nothing.
void storeLookupReply(const QString& folder, const QString& key, const LookupReply& reply, const QDateTime& now);

} // namespace aurel::lyrics
