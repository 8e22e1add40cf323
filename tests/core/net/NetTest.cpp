/*
 * Runs the Net request helpers against a loopback HTTP server and checks both ends of an exchange:
 * what the server recorded of the request, and the error and body the caller gets. A test's
 * callback plays the server's answer, Net starts the request, waitFinished() runs until the reply
 * ends, and only then are the error, Net::body() and the recorded requests compared. The failure
 * tests finish with expectSentOnce(), which counts from zero and so needs a server that has seen
 * just the one request.
 */
#include "core/net/Net.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;

// A reply the test owns, deleted at the end of the test even when an assertion fails.
struct ReplyDeleter {
    // Deletes at once instead of through deleteLater(), so the reply is gone when its scope ends
    // and no later event loop is needed for it.
    void operator()(QNetworkReply* reply) const { delete reply; }
};
using OwnedReply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Gives false if the reply is still running after timeoutMs, so callers assert it before they look
// at the error or body. The default of 20 s is far above the 400 to 5000 ms given to the requests
// that use it, which lets a request's own time-out end it first.
bool waitFinished(QNetworkReply* reply, int timeoutMs = 20000)
{
    return test::waitUntil([reply] { return reply->isFinished(); }, timeoutMs);
}

// The server saw the test's one request and no second attempt: a retry would be sent
// as the failure comes in, so a later request of the test's own (to "/after") is the
// event that must arrive after it.
void expectSentOnce(LoopbackHttpServer& server, const char* name)
{
    // Only the arrival of this request matters, not its answer. A server that leaves its answers
    // unfinished does so here too, and the 400 ms time-out then ends the wait, so the reply's
    // error is not looked at.
    OwnedReply after(Net::get(server.url(QStringLiteral("/after")), 400));
    ASSERT_TRUE(waitFinished(after.get())) << name;
    // The failed request and "/after" make two; a retry would make three. An assertion that fails
    // here returns from this helper only, and the calling test goes on with its next case.
    ASSERT_EQ(server.requests().size(), 2u) << name << ": a failed request is sent once";
    EXPECT_EQ(server.requests().back().target, "/after") << name;
    // Connections are counted besides requests, so a new attempt that connected without delivering
    // a whole request would show as a third. The 2 also says that "/after" came over a connection
    // of its own.
    EXPECT_EQ(server.connectionCount(), 2) << name;
}

TEST(Net, GetCarriesTheProgramsHeadersOverHttp11)
{
    struct Case {
        const char* name;
        // A null string stands for "no agent given", the same as leaving out the third argument of
        // Net::get().
        QString agent;
        QByteArray expectedAgent;
    };
    const Case cases[] = {
        {"no agent given sends the program's own", QString(), "AurelApp/2.1.7 (Windows; Qt)"},
        {"a caller's agent is sent unchanged", QStringLiteral("LyricsProbe/3 (x)"), "LyricsProbe/3 (x)"},
    };
    LoopbackHttpServer server([](const HttpRequest&, QTcpSocket* socket) {
        LoopbackHttpServer::respond(socket, 200, "OK", "{\"ok\":true}", "application/json");
    });
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(Net::userAgent(), QStringLiteral("AurelApp/2.1.7 (Windows; Qt)"));

    for (const auto& c : cases) {
        // One server serves both cases and its list of requests keeps growing, so the count is
        // taken relative to this point: 0 before the first case and 1 before the second.
        const size_t before = server.requests().size();
        OwnedReply reply(Net::get(server.url(QStringLiteral("/update/v.json?a=1")), 5000, c.agent));
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->manager(), Net::mgr()) << "every request goes through the one manager";
        ASSERT_TRUE(waitFinished(reply.get())) << c.name;
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << c.name;
        EXPECT_EQ(Net::body(reply.get()), QByteArray("{\"ok\":true}")) << c.name;

        ASSERT_EQ(server.requests().size(), before + 1) << c.name;
        const HttpRequest& got = server.requests().back();
        EXPECT_EQ(got.method, "GET") << c.name;
        // The target is compared with its query, so a request that lost or re-encoded "?a=1" would
        // fail.
        EXPECT_EQ(got.target, "/update/v.json?a=1") << c.name;
        EXPECT_EQ(got.version, "HTTP/1.1") << c.name;
        EXPECT_EQ(got.header("User-Agent"), c.expectedAgent) << c.name;
        EXPECT_EQ(got.header("Accept"), "application/json, text/html, */*") << c.name;
        // No HTTP/2 negotiation of any kind on the wire.
        EXPECT_FALSE(got.hasHeader("Upgrade")) << c.name;
        EXPECT_FALSE(got.hasHeader("HTTP2-Settings")) << c.name;
    }
    EXPECT_EQ(Net::mgr(), Net::mgr());
}

TEST(Net, JsonPostSendsTheBodyWithJsonHeaders)
{
    LoopbackHttpServer server([](const HttpRequest&, QTcpSocket* socket) {
        LoopbackHttpServer::respond(socket, 200, "OK", "{\"ok\":true,\"id\":7}", "application/json");
    });
    ASSERT_TRUE(server.listening());
    // The title has 7 characters but takes 21 bytes in UTF-8, so a length counted in characters
    // would cut the body short. The "\\n" is a backslash and an n, the JSON escape, not a line
    // break in the body.
    const QByteArray json = QStringLiteral("{\"title\":\"月亮代表我的心\",\"lrc\":\"[00:01.00]x\\n\"}").toUtf8();

    OwnedReply reply(Net::postJson(server.url(QStringLiteral("/lyrics/contribute")), json, 5000));
    ASSERT_TRUE(waitFinished(reply.get()));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(Net::body(reply.get()), QByteArray("{\"ok\":true,\"id\":7}"));

    ASSERT_EQ(server.requests().size(), 1u);
    const HttpRequest& got = server.requests().front();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.version, "HTTP/1.1");
    EXPECT_EQ(got.body, json) << "the JSON body arrives byte for byte";
    EXPECT_EQ(got.header("Content-Type"), "application/json");
    // Narrower than the Accept of a GET, which also names text/html.
    EXPECT_EQ(got.header("Accept"), "application/json, */*");
    EXPECT_EQ(got.header("User-Agent"), "AurelApp/2.1.7 (Windows; Qt)");
}

TEST(Net, ServersErrorAnswerReachesTheCallerAndIsNotRetried)
{
    struct Case {
        const char* name;
        int status;
        QByteArray reason, body, type;
        bool post;
    };
    const Case cases[] = {
        {"404 page of a GET", 404, "Not Found", "<html><body>no such song</body></html>", "text/html", false},
        {"500 error JSON of a POST", 500, "Internal Server Error", "{\"ok\":false,\"msg\":\"db down\"}",
         "application/json", true},
        {"503 with an empty body", 503, "Service Unavailable", "", "text/plain", false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh server, so that expectSentOnce() finds exactly this case's
        // request before its own.
        LoopbackHttpServer server([&c](const HttpRequest&, QTcpSocket* socket) {
            LoopbackHttpServer::respond(socket, c.status, c.reason, c.body, c.type);
        });
        ASSERT_TRUE(server.listening()) << c.name;
        const QUrl url = server.url(QStringLiteral("/x"));
        OwnedReply reply(c.post ? Net::postJson(url, "{}", 5000) : Net::get(url, 5000));
        ASSERT_TRUE(waitFinished(reply.get())) << c.name;
        // Qt reports an HTTP error status as a network error, yet the answer's body stays
        // readable. The test therefore wants an error, the exact status and the whole body
        // together; a caller that stopped at the error would lose the server's message.
        EXPECT_NE(reply->error(), QNetworkReply::NoError) << c.name;
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status) << c.name;
        EXPECT_EQ(Net::body(reply.get()), c.body) << c.name;
        expectSentOnce(server, c.name);
    }
}

TEST(Net, UnreachableServerGivesAnEmptyBody)
{
    // Nothing listens on this port, so the connection is refused at once and the 5000 ms are not
    // used up. With no answer at all there is no status and no body to read.
    OwnedReply reply(Net::get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(LoopbackHttpServer::closedPort())), 5000));
    ASSERT_TRUE(waitFinished(reply.get()));
    EXPECT_EQ(reply->error(), QNetworkReply::ConnectionRefusedError);
    EXPECT_TRUE(Net::body(reply.get()).isEmpty());
    // Net::body() must accept a null reply and give an empty body for it.
    EXPECT_TRUE(Net::body(nullptr).isEmpty());
}

// The server announces 100000 bytes and sends the first part. When it then hangs up,
// the caller gets what did arrive, with an error set. When it goes silent instead, the
// time-out ends the wait by itself (the server never closes): the network library
// aborts the reply, which drops its data.
TEST(Net, TransferCutShortEndsInAnErrorAndIsNotRetried)
{
    const QByteArray part = "first part of the installer";
    struct Case {
        const char* name;
        bool hangUp;
        // The error tells the two endings apart: a connection closed by the server, or a reply
        // cancelled on this side by the time-out.
        QNetworkReply::NetworkError error;
        QByteArray body;
    };
    const Case cases[] = {
        {"server hangs up mid-body: the part that arrived is kept", true,
         QNetworkReply::RemoteHostClosedError, part},
        {"server stops sending: the time-out ends the wait", false, QNetworkReply::OperationCanceledError, {}},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server([&](const HttpRequest&, QTcpSocket* socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: 100000\r\n\r\n" + part);
            // Passes the head and the 27 bytes of the part on to the system now, instead of
            // leaving them in the socket's buffer until the event loop runs again.
            socket->flush();
            if (c.hangUp)
                socket->disconnectFromHost();
        });
        ASSERT_TRUE(server.listening()) << c.name;
        // The short time-out matters to the silent case, which has nothing else to end it; a
        // hang-up normally ends the reply well before.
        OwnedReply reply(Net::get(server.url(QStringLiteral("/setup.exe")), 400));
        ASSERT_TRUE(waitFinished(reply.get())) << c.name;
        EXPECT_EQ(reply->error(), c.error) << c.name;
        EXPECT_EQ(Net::body(reply.get()), c.body) << c.name;
        expectSentOnce(server, c.name);
    }
}

// The time-out counts silence, not the length of the transfer: a download that keeps
// data flowing runs for several time-outs and still completes.
TEST(Net, SlowDownloadThatKeepsFlowingIsNotCutOff)
{
    constexpr int kTimeoutMs = 600;
    // One piece every 100 ms against a time-out of 600 ms leaves a factor of six, so a few late
    // ticks on a busy machine do not count as silence. All 24 pieces take about 2400 ms.
    constexpr int kPieceEveryMs = 100;
    constexpr int kPieces = 24;  // about four time-outs long
    const QByteArray piece(1000, 'a');

    LoopbackHttpServer server([&](const HttpRequest&, QTcpSocket* socket) {
        // Announces all 24 x 1000 = 24000 bytes before the first piece, so a transfer cut off on
        // the way ends in an error and cannot pass for a complete one.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(piece.size() * kPieces) + "\r\nConnection: close\r\n\r\n");
        // The socket owns the timer, so the pieces stop when the connection's socket is destroyed.
        auto* timer = new QTimer(socket);
        // The callback holds copies and runs once per tick, so the count lives on the heap, where
        // each tick sees what the last one left.
        auto sent = std::make_shared<int>(0);
        QPointer<QTcpSocket> guard(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [=] {
            if (!guard)
                return;
            guard->write(piece);
            guard->flush();
            // At the 24th piece the timer stops before the connection closes; another tick would
            // write past the announced length.
            if (++*sent == kPieces) {
                timer->stop();
                guard->disconnectFromHost();
            }
        });
        timer->start(kPieceEveryMs);
    });
    ASSERT_TRUE(server.listening());
    OwnedReply reply(Net::get(server.url(QStringLiteral("/big")), kTimeoutMs));
    // Waits longer than the default, as this transfer is slow on purpose.
    ASSERT_TRUE(waitFinished(reply.get(), 60000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(Net::body(reply.get()).size(), piece.size() * kPieces);
}

// A reply read whole into memory has a size limit: one that announces more, or sends
// more without announcing it, is dropped instead of filling the memory.
TEST(Net, BodyOverItsLimitIsDroppedAndOneWithinItIsKept)
{
    // With 64 * 1024 = 65536, the cases send 65536 bytes (kept), 65537 (dropped), 524288 (dropped)
    // and 32768 (kept), so the limit itself is still allowed.
    constexpr qint64 kLimit = 64 * 1024;
    struct Case {
        const char* name;
        qint64 size;
        bool announced; // Content-Length sent; else the body ends with the connection
        bool kept;
    };
    const Case cases[] = {
        {"exactly the limit", kLimit, true, true},
        {"one byte over, announced", kLimit + 1, true, false},
        {"far over, unannounced", 8 * kLimit, false, false},
        {"within, unannounced", kLimit / 2, false, true},
    };
    for (const auto& c : cases) {
        const QByteArray payload(c.size, 'x');
        LoopbackHttpServer server([&](const HttpRequest&, QTcpSocket* socket) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
            // Without this header the size cannot be known in advance, and only counting the bytes
            // as they arrive can reveal that the limit is passed.
            if (c.announced)
                head += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n";
            socket->write(head + "\r\n" + payload);
            socket->disconnectFromHost();
        });
        ASSERT_TRUE(server.listening()) << c.name;
        OwnedReply reply(Net::get(server.url(QStringLiteral("/lyric")), 5000));
        // Set straight after the request starts, before the event loop has run and could deliver
        // any of the answer.
        Net::limitBody(reply.get(), kLimit);
        ASSERT_TRUE(waitFinished(reply.get())) << c.name;
        // Over the limit, the reply ends aborted or arrived whole before anything
        // could look at it; either way nothing of it is handed on.
        EXPECT_EQ(Net::body(reply.get()), c.kept ? payload : QByteArray()) << c.name;
        // The error is checked only for a kept body. For a dropped one it depends on how the reply
        // ended: an abort sets an error, an answer that arrived whole does not.
        if (c.kept) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << c.name;
        }
    }
}

TEST(Net, RedirectWithinPlainHttpIsFollowed)
{
    // The callback needs the server's own URL, but is created before the server exists. It
    // captures this pointer by reference, and the pointer must be set before the first request is
    // sent.
    LoopbackHttpServer* self = nullptr;
    LoopbackHttpServer server([&self](const HttpRequest& request, QTcpSocket* socket) {
        if (request.target == "/old")
            LoopbackHttpServer::respond(socket, 302, "Found", "", "text/plain",
                                        "Location: " + self->url(QStringLiteral("/new")).toEncoded() + "\r\n");
        else
            LoopbackHttpServer::respond(socket, 200, "OK", "moved here");
    });
    self = &server;
    ASSERT_TRUE(server.listening());
    OwnedReply reply(Net::get(server.url(QStringLiteral("/old")), 5000));
    ASSERT_TRUE(waitFinished(reply.get()));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(Net::body(reply.get()), QByteArray("moved here"));
    // One call to Net::get() gives two requests, "/old" and then "/new"; the second must carry the
    // program's agent as well.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("User-Agent"), "AurelApp/2.1.7 (Windows; Qt)");
}

} // namespace
} // namespace aurel
