#include "core/net/Net.h"

#include "aurel/Version.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QVariant>

namespace aurel {

namespace {

// The program's version is part of the agent: the service tells desktop builds apart
// by it.
constexpr const char* kDefaultUserAgent = "AurelApp/%1 (Windows; Qt)";
constexpr const char* kGetAccept = "application/json, text/html, */*";
constexpr const char* kPostAccept = "application/json, */*";
constexpr const char* kJsonContentType = "application/json";
// What an answer that is thrown away may hold before its request is ended, in bytes: an
// acknowledgement is far smaller.
constexpr qint64 kIgnoredAnswerBytes = 4096;
// The limit that limitBody puts on a reply, in bytes.
constexpr const char* kBodyLimitProperty = "aurelBodyLimit";

QNetworkRequest makeRequest(const QUrl& url, int timeoutMs, const QString& agent, bool jsonPost)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      agent.isEmpty() ? Net::userAgent() : agent);
    if (jsonPost)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kJsonContentType));
    request.setRawHeader("Accept", jsonPost ? kPostAccept : kGetAccept);
    // Every request goes out as HTTP/1.1, without HTTP/2 negotiation, so the service
    // sees the same protocol from every installation.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(timeoutMs);
    return request;
}

} // namespace

QNetworkAccessManager* Net::mgr()
{
    // Created on first use without a parent and never destroyed: replies handed out may
    // outlive any object we could tie it to, and at exit nothing waits on it. The static
    // initialisation is thread-safe, but the manager must be first used on the GUI
    // thread, whose event loop it then belongs to.
    static QNetworkAccessManager* const manager = [] {
        auto* created = new QNetworkAccessManager;
        created->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return created;
    }();
    return manager;
}

QString Net::userAgent()
{
    return QString::fromLatin1(kDefaultUserAgent).arg(QLatin1String(kProgramVersion));
}

QNetworkReply* Net::get(const QUrl& url, int timeoutMs, const QString& agent)
{
    return mgr()->get(makeRequest(url, timeoutMs, agent, false));
}

QNetworkReply* Net::postJson(const QUrl& url, const QByteArray& json, int timeoutMs,
                             const QString& agent)
{
    return mgr()->post(makeRequest(url, timeoutMs, agent, true), json);
}

QNetworkReply* Net::getBounded(const QUrl& url, int timeoutMs, qint64 maxBytes)
{
    QNetworkReply* reply = get(url, timeoutMs);
    limitBody(reply, maxBytes);
    limitTime(reply, timeoutMs);
    return reply;
}

QNetworkReply* Net::postJsonBounded(const QUrl& url, const QByteArray& json, int timeoutMs, qint64 maxBytes)
{
    QNetworkReply* reply = postJson(url, json, timeoutMs);
    limitBody(reply, maxBytes);
    limitTime(reply, timeoutMs);
    return reply;
}

void Net::sendIgnoringAnswer(const QUrl& url, int timeoutMs)
{
    QNetworkReply* reply = getBounded(url, timeoutMs, kIgnoredAnswerBytes);
    // Nothing of the answer is read: whatever the reply holds goes with it.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QByteArray Net::body(QNetworkReply* reply)
{
    // An aborted reply (a time-out, or the owner's abort) is closed and has dropped its
    // data; reading it would only warn.
    if (!reply || !reply->isOpen())
        return {};
    // A reply can finish in one piece before its size is ever looked at: the limit is
    // checked here too.
    const QVariant limit = reply->property(kBodyLimitProperty);
    if (limit.isValid() && reply->bytesAvailable() > limit.toLongLong())
        return {};
    const QByteArray data = reply->readAll();
    if (reply->error() != QNetworkReply::NoError && data.isEmpty())
        return {};
    return data;
}

void Net::limitBody(QNetworkReply* reply, qint64 maxBytes)
{
    if (!reply)
        return;
    reply->setProperty(kBodyLimitProperty, maxBytes);
    // One byte more than the limit fits, so that a body of exactly the limit completes
    // while a larger one shows itself by filling the buffer. Without a read-buffer size
    // the network thread reads as fast as the server sends and queues it all for this
    // thread, long before any check below could run.
    reply->setReadBufferSize(maxBytes + 1);
    // The reply holds everything that arrived until its owner reads it at the end, so
    // what it has available is what it buffers. Progress reports come at most every
    // 100 ms and readyRead with every reception: both look. The total is -1 when
    // unannounced.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes)
            reply->abort();
    });
}

void Net::limitTime(QNetworkReply* reply, int deadlineMs)
{
    if (!reply)
        return;
    // The reply is the timer's context: a reply deleted earlier takes its timer along.
    QTimer::singleShot(deadlineMs, reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
}

} // namespace aurel
