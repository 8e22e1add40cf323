/*
 * Splits what must be remembered between two stores: the switches and the daily count sit in the
 * settings, while each handled song has a marker file under its lyrics cache key. The requests
 * reuse the lookup and feedback helpers, so a change there also changes the probe and the upload.
 * Sending is left to the caller, which passes the reply bodies back in and then counts and marks
 * by the outcome.
 */
#include "core/lyrics/LyricsContribution.h"

#include "core/files/ReplaceFile.h"
#include "core/lyrics/LyricsFeedback.h"
#include "platform/settings/Settings.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace aurel::lyrics {

namespace {

const char* const kSharingKey = "lyricContrib";
const char* const kAskedKey = "lyricContribAsked";
const char* const kDayKey = "lyricContribDay";
const char* const kCountKey = "lyricContribN";
const char* const kDayFormat = "yyyyMMdd";
const char* const kMarkerSuffix = ".probe";
constexpr int kTooManyRequests = 429;

QString dayText(const QDate& day)
{
    return day.toString(QLatin1String(kDayFormat));
}

} // namespace

bool lyricSharingOn()
{
    return openSettings()->value(QLatin1String(kSharingKey)).toString() != QLatin1String("0");
}

void setLyricSharing(bool on)
{
    openSettings()->setValue(QLatin1String(kSharingKey), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool contributionQuestionAsked()
{
    return openSettings()->value(QLatin1String(kAskedKey), 0).toInt() == 1;
}

void setContributionQuestionAsked()
{
    openSettings()->setValue(QLatin1String(kAskedKey), 1);
}

int contributionsToday(const QDate& today)
{
    const auto settings = openSettings();
    // Any difference counts as a new day, even a clock set back. This read also writes: it stores
    // the day and the 0.
    if (settings->value(QLatin1String(kDayKey)).toString() != dayText(today)) {
        settings->setValue(QLatin1String(kDayKey), dayText(today));
        settings->setValue(QLatin1String(kCountKey), 0);
        return 0;
    }
    return settings->value(QLatin1String(kCountKey), 0).toInt();
}

void countContribution(const QDate& today)
{
    // Read through contributionsToday so that a change of day resets the count first: after 20
    // yesterday, the first of today is stored as 1, not 21.
    const int counted = contributionsToday(today);
    openSettings()->setValue(QLatin1String(kCountKey), counted + 1);
}

bool contributionHandled(const QString& folder, const QString& key)
{
    // Only the file's existence matters, so a time and "declined" have the same effect.
    return QFileInfo::exists(lyricsCachePath(folder, key, kMarkerSuffix));
}

void markContributionSent(const QString& folder, const QString& key, const QDateTime& now)
{
    replaceFile(lyricsCachePath(folder, key, kMarkerSuffix), now.toString(Qt::ISODate).toUtf8());
}

void markContributionDeclined(const QString& folder, const QString& key)
{
    replaceFile(lyricsCachePath(folder, key, kMarkerSuffix), QByteArrayLiteral("declined"));
}

QUrl lyricsProbeUrl(const QString& base, const QString& title, const QString& artist)
{
    QUrl url = lyricsServiceUrl(base, QStringLiteral("/lyric"));
    if (!url.isValid())
        return {};
    url.setQuery(QString::fromLatin1(lyricsSongQuery(title, artist) + "&probe=1"), QUrl::StrictMode);
    return url;
}

bool probeSaysMissing(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    // toBool gives false for a missing or non-boolean member: "probe" 1 is no answer, while an
    // absent "found" reads as not found.
    return object.value(QLatin1String("probe")).toBool() && !object.value(QLatin1String("found")).toBool();
}

QByteArray contributionBody(const ServiceSong& song, const QString& deviceCode, const QString& lrcText)
{
    QJsonObject object = feedbackObject(song, FeedbackReason::Upload, deviceCode);
    object.insert(QLatin1String("auto"), 1);
    object.insert(QLatin1String("lrc"), lrcText);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ContributionOutcome readContributionReply(int httpStatus, const QByteArray& body)
{
    // The body is judged before the status, so an accepted upload is Shared whatever the HTTP
    // number.
    if (serviceAccepted(body))
        return ContributionOutcome::Shared;
    if (httpStatus == kTooManyRequests)
        return ContributionOutcome::RateLimited;
    return ContributionOutcome::Failed;
}

QString contributionSharedText(const QString& title)
{
    return QString::fromUtf8("已把《%1》的歌词匿名共享到歌词库，审核通过后大家都能用").arg(title);
}

} // namespace aurel::lyrics
