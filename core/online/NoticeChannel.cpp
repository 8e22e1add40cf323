#include "core/online/NoticeChannel.h"

#include "core/net/Net.h"
#include "core/online/OnlineService.h"

#include <QNetworkReply>
#include <QTimer>

namespace aurel {

namespace {

// A transfer time-out of 0 is none: the stream may stay quiet for as long as there is
// nothing to say.
constexpr int kNoTimeout = 0;

bool answeredWithSuccess(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

} // namespace

NoticeChannel::NoticeChannel(QObject* parent, int reopenDelayMs)
    : QObject(parent)
    , reopenDelayMs(reopenDelayMs)
{
}

NoticeChannel::~NoticeChannel()
{
    if (reply) {
        // The stream ends with its channel; nothing is to be handled any more.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void NoticeChannel::start()
{
    if (reply)
        return;
    const QUrl url(online::serviceSetting(online::kNoticeUrlKey), QUrl::StrictMode);
    if (!online::isWebAddress(url))
        return;
    stream = NoticeStream();
    reply = Net::get(url, kNoTimeout);
    connect(reply, &QNetworkReply::readyRead, this, &NoticeChannel::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &NoticeChannel::onFinished);
}

void NoticeChannel::onReadyRead()
{
    const QByteArray bytes = reply->readAll();
    // An error page is not a stream of notices.
    if (!answeredWithSuccess(reply))
        return;
    for (const QJsonArray& notices : stream.feed(bytes))
        emit noticesOffered(notices);
}

void NoticeChannel::onFinished()
{
    // Answered with success, the stream was open, however it ended (closed by the
    // service, or cut off).
    const bool wasOpen = answeredWithSuccess(reply);
    if (wasOpen && reply->isOpen() && reply->bytesAvailable() > 0)
        onReadyRead();
    reply->deleteLater();
    reply = nullptr;
    if (wasOpen)
        QTimer::singleShot(reopenDelayMs, this, &NoticeChannel::start);
}

} // namespace aurel
