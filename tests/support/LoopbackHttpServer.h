#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (a port the system picks) for tests of the
// program's online requests. It records every request it receives and hands each one
// to the test's handler, which answers on the socket as it likes: at once, in slow
// pieces, or not at all (to stall the client). Runs in the test's own event loop.

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <map>
#include <vector>

namespace aurel::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target;   // path and query as sent
    QByteArray version;  // "HTTP/1.1"
    std::vector<std::pair<QByteArray, QByteArray>> headers;  // in the order received
    QByteArray body;

    // The value of the first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

class LoopbackHttpServer {
public:
    // The socket stays open after the handler returns unless the handler closes it.
    using Handler = std::function<void(const HttpRequest&, QTcpSocket*)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();

    bool listening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path) const;

    const std::vector<HttpRequest>& requests() const { return requests_; }
    int connectionCount() const { return connections_; }
    // Connections the client has not closed yet.
    int openConnectionCount() const;
    // Replies of the program's network manager (Net::mgr()) to this server that still
    // exist: a reply whose owner has read its answer and deleted it no longer counts.
    int clientReplyCount() const;

    // A port of 127.0.0.1 on which nothing listens (bound by a server that is closed
    // again at once): a service that is not there.
    static quint16 closedPort();

    // A complete response with Content-Length and "Connection: close"; the socket is
    // closed once it is written.
    static void respond(QTcpSocket* socket, int status, const QByteArray& reason,
                        const QByteArray& body, const QByteArray& contentType = "text/plain",
                        const QByteArray& extraHeaders = {});

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);

    QTcpServer server_;
    Handler handler_;
    std::map<QTcpSocket*, QByteArray> pending_;  // bytes of a request not yet complete
    std::vector<HttpRequest> requests_;
    int connections_ = 0;
};

} // namespace aurel::test
