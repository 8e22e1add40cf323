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
    // Without a bound the network thread reads as fast as the service sends and queues
    // it all for the GUI thread.
    reply->setReadBufferSize(kReadChunkBytes);
    connect(reply, &QNetworkReply::readyRead, this, &NoticeChannel::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &NoticeChannel::onFinished);
}

void NoticeChannel::onReadyRead()
{
    // An error page is not a stream of notices, and is not read at all.
    if (!answeredWithSuccess(reply)) {
        endStream(false);
        return;
    }
    // In pieces the framing can use, so that no more than one piece is held on top of
    // the stream's own bound.
    while (reply && reply->isOpen() && reply->bytesAvailable() > 0) {
        const QList<QJsonArray> offers = stream.feed(reply->read(kReadChunkBytes));
        for (const QJsonArray& notices : offers)
            emit noticesOffered(notices);
        if (stream.overlong()) {
            // A service that never ends its events is sending no notices.
            endStream(true);
            return;
        }
    }
}

void NoticeChannel::onFinished()
{
    // Answered with success, the stream was open, however it ended (closed by the
    // service, or cut off).
    const bool wasOpen = answeredWithSuccess(reply);
    if (wasOpen)
        onReadyRead(); // what is left; it may give the stream up itself
    if (reply)
        endStream(wasOpen);
}

void NoticeChannel::endStream(bool reopen)
{
    QNetworkReply* ended = reply;
    reply = nullptr;
    ended->disconnect(this);
    ended->abort(); // nothing when it has finished already
    ended->deleteLater();
    if (reopen)
        QTimer::singleShot(reopenDelayMs, this, &NoticeChannel::start);
}

} // namespace aurel
