/*
 * Accepts connections on a loopback port, gathers each socket's bytes in its own buffer until a
 * whole request is there, then records the request and calls the handler. This is driven by Qt
 * signals, so a request is handled only while the test's event loop runs. respond() keeps no
 * state: a handler may call it to write one full answer and end the connection.
 */
#include "tests/support/LoopbackHttpServer.h"

#include "core/net/Net.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace aurel::test {

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : handler_(std::move(handler))
{
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { onConnection(); });
    server_.listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    server_.close();
    // The sockets are children of the server; stop them from calling back while the
    // server is taken apart.
    for (auto& entry : pending_)
        QObject::disconnect(entry.first, nullptr, &server_, nullptr);
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

int LoopbackHttpServer::openConnectionCount() const
{
    int open = 0;
    // Entries stay in the map after a client disconnects, so the socket's state decides, not the
    // map's size.
    for (const auto& entry : pending_)
        if (entry.first->state() == QAbstractSocket::ConnectedState)
            ++open;
    return open;
}

int LoopbackHttpServer::clientReplyCount() const
{
    int count = 0;
    // The manager is the parent of its replies; the port alone tells which of them went to this
    // server.
    for (const QNetworkReply* reply : Net::mgr()->findChildren<QNetworkReply*>())
        count += reply->url().port() == port();
    return count;
}

quint16 LoopbackHttpServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() gives 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void LoopbackHttpServer::respond(QTcpSocket* socket, int status, const QByteArray& reason,
                                 const QByteArray& body, const QByteArray& contentType,
                                 const QByteArray& extraHeaders)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += extraHeaders;
    out += "Connection: close\r\n\r\n";
    out += body;
    socket->write(out);
    // Closes only once the bytes queued by write() have gone out, so the answer is not cut off.
    socket->disconnectFromHost();
}

void LoopbackHttpServer::onConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        // Creates the empty buffer now, so a connection is counted even before it sends a byte.
        pending_[socket];
        QObject::connect(socket, &QTcpSocket::readyRead, &server_, [this, socket] { onReadable(socket); });
    }
}

void LoopbackHttpServer::onReadable(QTcpSocket* socket)
{
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    // One read may bring part of a request or several at once, so parse until what remains is
    // incomplete.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        HttpRequest request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        request.version = start.value(2);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            if (request.headers.back().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = request.headers.back().second.toLongLong();
        }
        // With the blank line found at 50 and a Content-Length of 10, total is 64; at 60 buffered
        // bytes nothing is removed, and the next readyRead parses the header again.
        const qsizetype total = headerEnd + 4 + contentLength;
        if (buffer.size() < total)
            return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        // Taken out before the handler runs: if that runs a nested event loop, newly arriving
        // bytes cannot make the same request count twice.
        buffer.remove(0, total);
        requests_.push_back(request);
        handler_(request, socket);
    }
}

} // namespace aurel::test
