#pragma once

// A server event stream on 127.0.0.1 for tests of the notice channel: every request
// opens a stream ("200 OK", text/event-stream, no length), or gets an error page while
// errorPage is set, and the test writes the stream's bytes as it likes.

#include "tests/support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

class QNetworkReply;

namespace aurel::test {

class EventStreamServer {
public:
    EventStreamServer();

    LoopbackHttpServer& http() { return server; }
    QUrl url(const QString& path) const { return server.url(path); }

    // Answer requests with 404 and a body that looks like events.
    bool errorPage = false;

    // The client's reply to the open stream (an unfinished reply of Net::mgr() to this
    // server), or null.
    QNetworkReply* clientReply() const;
    // A stream is open and the client has read its head.
    bool streamIsOpen() const;
    // Writes `bytes` to the open stream and waits until the client has received them
    // (a few bytes on the loopback arrive in one piece), so that the next write is a
    // reception of its own. False when nothing arrived.
    bool send(const QByteArray& bytes);
    // Ends the open stream.
    void close();

private:
    LoopbackHttpServer server;
    QPointer<QTcpSocket> stream;
};

} // namespace aurel::test
