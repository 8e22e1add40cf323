#pragma once

// The rules of sharing a song's local lyrics with the public lyrics library: whether
// sharing is on, the daily limit per computer, the marker that keeps a song from being
// offered twice, and the two requests (a probe that asks whether the library lacks the
// song, then the upload). Sharing is on until the user turns it off ("lyricContrib"
// "0"); the first offer asks the user once ("lyricContribAsked").
//
// Settings through openSettings(), files in the lyrics cache folder; GUI thread (the
// contribution and the settings page), nothing here holds state.

#include "core/lyrics/OnlineLyrics.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace aurel::lyrics {

// Uploads per computer and day; no probe is sent once this many are counted.
constexpr int kContributionsPerDay = 20;
// LRC texts shorter than this (trimmed, in characters) are not worth offering.
constexpr int kMinContributionChars = 10;

// "lyricContrib" is not "0" (a missing value means on).
bool lyricSharingOn();
// Writes "lyricContrib" as "1" or "0".
void setLyricSharing(bool on);
// "lyricContribAsked" is 1: the first-time question has been answered.
bool contributionQuestionAsked();
void setContributionQuestionAsked();

// The uploads counted for `today` ("lyricContribN"). A new day ("lyricContribDay"
// differs) stores the day and restarts the count at 0.
int contributionsToday(const QDate& today);
// One more upload counted for `today`.
void countContribution(const QDate& today);

// The song's ".probe" marker exists: it has been handled (shared, refused by the
// service's limit, or declined by the user) and is never offered again.
bool contributionHandled(const QString& folder, const QString& key);
// Writes the marker: the time of the upload (local, ISO date and time).
void markContributionSent(const QString& folder, const QString& key, const QDateTime& now);
// Writes the marker of a song the user chose not to share: "declined".
void markContributionDeclined(const QString& folder, const QString& key);

// The probe: base + "/lyric" with the song's query and "probe=1". Invalid as
// lyricsServiceUrl.
QUrl lyricsProbeUrl(const QString& base, const QString& title, const QString& artist);
// The probe's answer says the library lacks the song: a JSON object with "probe" true
// and "found" false. Anything else (no body, an error page, "found" true) is no.
bool probeSaysMissing(const QByteArray& body);

// The upload: the feedback members with "reason" "upload", "auto" 1 and "lrc".
QByteArray contributionBody(const ServiceSong& song, const QString& deviceCode, const QString& lrcText);

enum class ContributionOutcome {
    Shared,      // "ok" true: counted and marked
    RateLimited, // HTTP 429: the service's own limit; marked, not counted
    Failed,      // anything else: nothing changes, the song is offered again later
};
ContributionOutcome readContributionReply(int httpStatus, const QByteArray& body);

// The status line after a shared upload.
QString contributionSharedText(const QString& title);

} // namespace aurel::lyrics
