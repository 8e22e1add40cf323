/*
 * Carries a song's lyrics through steps on the event loop: offer() filters and probes,
 * onProbeReply() goes on only for a missing song, askOrUpload() uploads or waits for answer(), and
 * onUploadReply() records the outcome. Each step gets its own copy of the Offer, so a song change
 * in between does no harm. pendingKey blocks further offers until the upload begins, while
 * inFlight keeps the key until the reply; each way out has to release both.
 */
#include "app/services/lyrics/LyricsOffers.h"

#include "core/lyrics/LyricsContribution.h"
#include "core/net/Net.h"
#include "core/online/DeviceCode.h"

#include <QDate>
#include <QDateTime>
#include <QNetworkReply>

namespace aurel {

namespace {

constexpr int kProbeTimeoutMs = 5000;
constexpr int kUploadTimeoutMs = 15000;

} // namespace

LyricsOffers::LyricsOffers(QObject* parent) : QObject(parent) {}

LyricsOffers::~LyricsOffers() = default;

void LyricsOffers::offer(const QString& path, const QString& lrcText)
{
    // Trimming serves the length check only; the text is sent as it came.
    if (path.isEmpty() || lrcText.trimmed().size() < lyrics::kMinContributionChars || !lyrics::lyricSharingOn())
        return;
    Offer next;
    next.song = lyrics::serviceSongFor(path);
    if (next.song.title.isEmpty())
        return;
    next.folder = lyrics::lyricsCacheDir();
    next.key = lyrics::lyricsCacheKey(next.song.title, next.song.artist);
    next.lrcText = lrcText;
    if (lyrics::contributionHandled(next.folder, next.key) || !pendingKey.isEmpty() || inFlight.contains(next.key))
        return;
    const QUrl probe = lyrics::lyricsProbeUrl(lyrics::lyricsServiceBase(), next.song.title, next.song.artist);
    if (!probe.isValid())
        return; // no service configured
    // Offers under way count as if already shared: with a limit of 20, 18 counted today and 2 in
    // flight stop this one.
    if (lyrics::contributionsToday(QDate::currentDate()) + int(inFlight.size()) >= lyrics::kContributionsPerDay)
        return;

    pendingKey = next.key;
    inFlight.insert(next.key);
    QNetworkReply* reply = Net::getBounded(probe, kProbeTimeoutMs, lyrics::kMaxLyricsReplyBytes);
    // With `this` as context the handler is dropped when this object goes first; the second
    // connection still deletes the reply.
    connect(reply, &QNetworkReply::finished, this, [this, reply, next] { onProbeReply(reply, next); });
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void LyricsOffers::onProbeReply(QNetworkReply* reply, const Offer& offer)
{
    // Sharing is read again because it may have been switched off while the probe ran.
    if (!lyrics::probeSaysMissing(Net::body(reply)) || !lyrics::lyricSharingOn()) {
        finish(offer.key);
        return;
    }
    // The question runs its own event loop: not from inside the reply's signal.
    QMetaObject::invokeMethod(this, [this, offer] { askOrUpload(offer); }, Qt::QueuedConnection);
}

void LyricsOffers::askOrUpload(const Offer& offer)
{
    if (lyrics::contributionQuestionAsked()) {
        upload(offer);
        return;
    }
    asking.insert(offer.key, offer);
    emit questionNeeded(offer.key, offer.song.title);
}

void LyricsOffers::answer(const QString& key, bool share)
{
    const auto found = asking.constFind(key);
    if (found == asking.constEnd())
        return;
    // Copied before the erase, which invalidates `found`; once erased, a second answer for the key
    // does nothing.
    const Offer offer = *found;
    asking.erase(found);
    // Stored for a yes and a no alike, so later offers skip the question.
    lyrics::setContributionQuestionAsked();
    lyrics::setLyricSharing(share);
    emit sharingSwitched(share);
    if (!share) {
        lyrics::markContributionDeclined(offer.folder, offer.key);
        finish(offer.key);
        return;
    }
    upload(offer);
}

void LyricsOffers::upload(const Offer& offer)
{
    // The next song may be probed now; this upload still counts until it is answered.
    if (pendingKey == offer.key)
        pendingKey.clear();
    const QUrl url = lyrics::lyricsServiceUrl(lyrics::lyricsServiceBase(), QStringLiteral("/lyric/feedback"));
    if (!url.isValid()) {
        inFlight.remove(offer.key);
        return; // the service was taken out meanwhile
    }
    const QByteArray body = lyrics::contributionBody(offer.song, deviceCode(), offer.lrcText);
    QNetworkReply* reply = Net::postJsonBounded(url, body, kUploadTimeoutMs, lyrics::kMaxLyricsReplyBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, offer] { onUploadReply(reply, offer); });
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void LyricsOffers::onUploadReply(QNetworkReply* reply, const Offer& offer)
{
    // The key leaves inFlight before countContribution() adds the song; both happen in this one
    // handler, so no offer() runs in between.
    inFlight.remove(offer.key);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const lyrics::ContributionOutcome outcome = lyrics::readContributionReply(status, Net::body(reply));
    if (outcome == lyrics::ContributionOutcome::Failed)
        return; // offered again at a later song change
    // The marker is written for each outcome but Failed, while only Shared uses up one of the
    // day's uploads.
    lyrics::markContributionSent(offer.folder, offer.key, QDateTime::currentDateTime());
    if (outcome != lyrics::ContributionOutcome::Shared)
        return;
    lyrics::countContribution(QDate::currentDate());
    emit statusChanged(lyrics::contributionSharedText(offer.song.title));
}

void LyricsOffers::finish(const QString& key)
{
    if (pendingKey == key)
        pendingKey.clear();
    inFlight.remove(key);
}

} // namespace aurel
