/*
 * Keeps one event stream open to the program's own network manager and lets a test push bytes into
 * it. A request stores its socket as the current stream, and send() then writes there while
 * watching the matching client reply. Server and client share one event loop, so waiting has to
 * keep that loop running.
 */
#include "tests/support/EventStreamServer.h"

#include "core/net/Net.h"
#include "tests/support/QtWait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace aurel::test {

namespace {
// Without a Content-Length the body lasts until the connection closes.
const QByteArray kStreamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n\r\n";
}

EventStreamServer::EventStreamServer()
    : server([this](const HttpRequest&, QTcpSocket* socket) {
        // Read for each request, so a test can switch between error page and stream while the
        // server runs.
        if (errorPage) {
            LoopbackHttpServer::respond(socket, 404, "Not Found",
                                        "data: {\"notices\":[{\"id\":\"x\",\"title\":\"t\"}]}\n\n");
            return;
        }
        socket->write(kStreamHead);
        socket->flush();
        // A later request replaces the stream; send() and close() then act on the newest one only.
        stream = socket;
    })
{
}

QNetworkReply* EventStreamServer::clientReply() const
{
    // The manager is the parent of its replies, so they can be found as children; the port tells
    // this server's apart.
    for (QNetworkReply* reply : Net::mgr()->findChildren<QNetworkReply*>())
        if (reply->url().port() == server.port() && !reply->isFinished())
            return reply;
    return nullptr;
}

bool EventStreamServer::streamIsOpen() const
{
    QNetworkReply* reply = clientReply();
    // A stored socket only shows that the server has answered; the status code appears once the
    // client has parsed the head.
    return stream && reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

bool EventStreamServer::send(const QByteArray& bytes)
{
    QNetworkReply* reply = clientReply();
    if (!reply || !stream)
        return false;
    bool arrived = false;
    // Connected before the write, so the arrival cannot be missed, and removed afterwards because
    // the lambda refers to a local variable.
    const auto watch = QObject::connect(reply, &QNetworkReply::readyRead, reply, [&arrived] { arrived = true; });
    stream->write(bytes);
    stream->flush();
    const bool done = waitUntil([&] { return arrived; });
    QObject::disconnect(watch);
    return done;
}

void EventStreamServer::close()
{
    if (stream)
        stream->disconnectFromHost();
}

} // namespace aurel::test
