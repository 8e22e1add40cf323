#include "app/lyrics/LyricsContributor.h"

#include "core/lyrics/LyricsContribution.h"
#include "core/net/Net.h"
#include "core/online/DeviceCode.h"
#include "core/text/Utf8Text.h"

#include <QDate>
#include <QDateTime>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <optional>

namespace aurel {

namespace {

constexpr int kProbeTimeoutMs = 5000;
constexpr int kUploadTimeoutMs = 15000;

// The first-time question: true only for "共享" (closing the box is a no), nothing when
// the box went with its parent before it was answered. Runs a nested event loop.
std::optional<bool> askToShare(QWidget* parent, const QString& title)
{
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setWindowTitle(utf8("奥瑞播放器"));
    box->setIcon(QMessageBox::Question);
    box->setText(utf8("发现《%1》本机有歌词，公共歌词库里还没有。").arg(title));
    box->setInformativeText(
        utf8("要不要把这份歌词匿名共享到公共歌词库？只发歌名/歌手/时长/歌词文本和设备码，不发音频、不带你的个人信息；"
             "进库后要审核通过才会给别人用。\n\n每台电脑每天最多共享 20 首；随时可以在「设置 → 播放默认」里关掉。"));
    QPushButton* share = box->addButton(utf8("共享"), QMessageBox::AcceptRole);
    box->addButton(utf8("不用了"), QMessageBox::RejectRole);
    box->exec();
    if (!box)
        return std::nullopt;
    const bool shared = box->clickedButton() == share;
    delete box;
    return shared;
}

} // namespace

LyricsContributor::LyricsContributor(QWidget* parentWindow)
    : QObject(parentWindow)
    , window(parentWindow)
{
}

LyricsContributor::~LyricsContributor() = default;

void LyricsContributor::offer(const QString& path, const QString& lrcText)
{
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
    if (lyrics::contributionsToday(QDate::currentDate()) + int(inFlight.size()) >= lyrics::kContributionsPerDay)
        return;

    pendingKey = next.key;
    inFlight.insert(next.key);
    QNetworkReply* reply = Net::getBounded(probe, kProbeTimeoutMs, lyrics::kMaxLyricsReplyBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, next] { onProbeReply(reply, next); });
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void LyricsContributor::onProbeReply(QNetworkReply* reply, const Offer& offer)
{
    if (!lyrics::probeSaysMissing(Net::body(reply)) || !lyrics::lyricSharingOn()) {
        finish(offer.key);
        return;
    }
    // The question runs its own event loop: not from inside the reply's signal.
    QMetaObject::invokeMethod(this, [this, offer] { askAndUpload(offer); }, Qt::QueuedConnection);
}

void LyricsContributor::askAndUpload(const Offer& offer)
{
    if (!lyrics::contributionQuestionAsked()) {
        const QPointer<LyricsContributor> self(this);
        const std::optional<bool> share = askToShare(window, offer.song.title);
        if (!share || !self)
            return; // the window closed over the question: nothing was answered
        lyrics::setContributionQuestionAsked();
        lyrics::setLyricSharing(*share);
        if (!*share) {
            lyrics::markContributionDeclined(offer.folder, offer.key);
            finish(offer.key);
            return;
        }
    }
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

void LyricsContributor::onUploadReply(QNetworkReply* reply, const Offer& offer)
{
    inFlight.remove(offer.key);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const lyrics::ContributionOutcome outcome = lyrics::readContributionReply(status, Net::body(reply));
    if (outcome == lyrics::ContributionOutcome::Failed)
        return; // offered again at a later song change
    lyrics::markContributionSent(offer.folder, offer.key, QDateTime::currentDateTime());
    if (outcome != lyrics::ContributionOutcome::Shared)
        return;
    lyrics::countContribution(QDate::currentDate());
    emit statusChanged(lyrics::contributionSharedText(offer.song.title));
}

void LyricsContributor::finish(const QString& key)
{
    if (pendingKey == key)
        pendingKey.clear();
    inFlight.remove(key);
}

} // namespace aurel
