#include "core/net/Net.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

namespace aurel {

namespace {

// The program's version is part of the agent: the service tells desktop builds apart
// by it.
constexpr const char* kDefaultUserAgent = "AurelApp/2.1.7 (Windows; Qt)";
constexpr const char* kGetAccept = "application/json, text/html, */*";
constexpr const char* kPostAccept = "application/json, */*";
constexpr const char* kJsonContentType = "application/json";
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
    return QString::fromLatin1(kDefaultUserAgent);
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
    // The reply holds everything that arrived until its owner reads it at the end, so
    // the bytes received are the bytes it buffers. The total is -1 when unannounced.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes)
            reply->abort();
    });
}

} // namespace aurel
