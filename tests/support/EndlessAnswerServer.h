#pragma once

// A hostile HTTP server on 127.0.0.1 for tests of what the program's online requests
// may cost: every request gets a head and then a body that never ends, written as fast
// as the client takes it (or one byte at a time), until the client hangs up or the
// server's own bound of bytes and time for the connection is reached. Runs in the
// test's own event loop.

#include "tests/support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

namespace aurel::test {

class EndlessAnswerServer {
public:
    struct Answer {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
        QByteArray first;  // sent once after the head
        QByteArray piece;  // then sent again and again
        bool trickle = false; // one byte at a time, a few milliseconds apart, instead
    };

    // The server sends at most maxBytes and for at most maxMs on one connection: the
    // flood stops by itself even when the client never does.
    explicit EndlessAnswerServer(Answer answer, qint64 maxBytes = 512LL * 1024 * 1024, int maxMs = 60000);
    ~EndlessAnswerServer();

    LoopbackHttpServer& http() { return server; }
    QUrl url(const QString& path) const { return server.url(path); }

    // While held, requests are taken but not answered; release() answers them all.
    void hold() { holding = true; }
    void release();

    int requestCount() const { return int(server.requests().size()); }
    // Connections whose client hung up while the body still flowed, and connections
    // that reached the server's own bound.
    int cutByClient() const;
    int exhausted() const;
    // Body bytes written so far on all connections.
    qint64 bytesSent() const;

private:
    struct Flow {
        QPointer<QTcpSocket> socket;
        qint64 sent = 0;
        QElapsedTimer clock;
        bool cutByClient = false;
        bool exhausted = false;
        bool started = false;
    };
    void start(Flow& flow);
    void feed(Flow& flow);

    Answer answer;
    qint64 maxBytes;
    int maxMs;
    bool holding = false;
    std::vector<std::unique_ptr<Flow>> flows;
    QTimer trickleTimer;
    LoopbackHttpServer server;
};

} // namespace aurel::test
