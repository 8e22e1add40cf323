/*
 * Answers each request with a body that goes on until the client hangs up or a bound of bytes or
 * time is reached. The request handler records a Flow and starts it, or leaves it for release()
 * while the server is held. From then on feed() is driven by the socket's bytesWritten signal, or
 * by one shared timer when trickling. Flows stay in the list after their connection ends, so the
 * totals cover finished connections too.
 */
#include "tests/support/EndlessAnswerServer.h"

namespace aurel::test {

namespace {
// Unwritten bytes the server keeps queued on a socket: enough to keep the loopback busy,
// little enough not to count in the test's own memory.
constexpr qint64 kInFlightBytes = 256 * 1024;
// At one byte per tick, a connection gets at most about 50 body bytes a second.
constexpr int kTrickleEveryMs = 20;
} // namespace

EndlessAnswerServer::EndlessAnswerServer(Answer answer, qint64 maxBytes, int maxMs)
    : answer(std::move(answer))
    , maxBytes(maxBytes)
    , maxMs(maxMs)
    , server([this](const HttpRequest&, QTcpSocket* socket) {
        // Allocated on its own so that the Flow pointers captured in start() stay valid when the
        // vector grows.
        auto flow = std::make_unique<Flow>();
        flow->socket = socket;
        flows.push_back(std::move(flow));
        if (!holding)
            start(*flows.back());
    })
{
    trickleTimer.setInterval(kTrickleEveryMs);
    QObject::connect(&trickleTimer, &QTimer::timeout, &trickleTimer, [this] {
        for (auto& flow : flows)
            if (flow->started)
                feed(*flow);
    });
}

// The handlers hold raw Flow pointers and `this`, so they are detached before any member goes. The
// timer is the receiver of those connections, which lets one disconnect per socket remove just
// them.
EndlessAnswerServer::~EndlessAnswerServer()
{
    trickleTimer.stop();
    for (auto& flow : flows)
        if (flow->socket)
            QObject::disconnect(flow->socket, nullptr, &trickleTimer, nullptr);
}

void EndlessAnswerServer::release()
{
    // Cleared first, so that requests arriving from now on start at once.
    holding = false;
    for (auto& flow : flows)
        if (!flow->started)
            start(*flow);
}

void EndlessAnswerServer::start(Flow& flow)
{
    // The socket may have been deleted while the request was held; such a flow never starts and
    // counts as neither cut nor exhausted.
    if (!flow.socket)
        return;
    flow.started = true;
    flow.clock.start();
    // When trickling, `first` is left out here because feed() sends it byte by byte.
    flow.socket->write(answer.head + (answer.trickle ? QByteArray() : answer.first));
    Flow* f = &flow;
    QObject::connect(flow.socket, &QTcpSocket::disconnected, &trickleTimer, [f] {
        if (!f->exhausted)
            f->cutByClient = true;
    });
    if (answer.trickle) {
        trickleTimer.start();
        return;
    }
    QObject::connect(flow.socket, &QTcpSocket::bytesWritten, &trickleTimer, [this, f] { feed(*f); });
    feed(flow);
}

void EndlessAnswerServer::feed(Flow& flow)
{
    QTcpSocket* socket = flow.socket;
    if (!socket || flow.exhausted || flow.cutByClient || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Checked before writing, so a flood can pass the bound by less than one piece: with maxBytes
    // 100 and a piece of 30, it stops at 120.
    if (flow.sent >= maxBytes || flow.clock.elapsed() > maxMs) {
        // Set before disconnecting, so the disconnected handler does not take the server's own
        // close for a hang-up by the client.
        flow.exhausted = true;
        socket->disconnectFromHost();
        return;
    }
    if (answer.trickle) {
        const QByteArray all = answer.first + answer.piece;
        socket->write(all.mid(flow.sent % all.size(), 1));
        ++flow.sent;
        return;
    }
    // Tops the queue up to the limit; bytesWritten calls back here as it drains. The piece must
    // not be empty, since `sent` grows only by its size.
    while (socket->bytesToWrite() < kInFlightBytes && flow.sent < maxBytes) {
        socket->write(answer.piece);
        flow.sent += answer.piece.size();
    }
}

int EndlessAnswerServer::cutByClient() const
{
    int cut = 0;
    for (const auto& flow : flows)
        cut += flow->cutByClient ? 1 : 0;
    return cut;
}

int EndlessAnswerServer::exhausted() const
{
    int done = 0;
    for (const auto& flow : flows)
        done += flow->exhausted ? 1 : 0;
    return done;
}

// Counts bytes handed to the sockets, queued ones included. The head is not counted, nor is
// `first` in a flood.
qint64 EndlessAnswerServer::bytesSent() const
{
    qint64 sent = 0;
    for (const auto& flow : flows)
        sent += flow->sent;
    return sent;
}

} // namespace aurel::test
