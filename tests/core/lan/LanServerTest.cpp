/*
 * Runs a LanServer inside the test process and talks to it over real loopback sockets, with UDP
 * datagrams for discovery and TCP for HTTP. A test adjusts loopbackOptions(), attaches LogLines
 * before the start if it checks the log, starts on free ports and reads them back from httpPort()
 * and udpPort(). The server works on threads of its own, so states it reaches later are polled
 * with waitFor. That a reply is absent is shown by first completing a later exchange from another
 * socket. Thread counts read from /proc show which threads stop() and the destructor have ended.
 */
#include "core/lan/LanServer.h"

#include "core/lan/RateCap.h"
#include "tests/core/lan/LanFixtures.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace aurel {
namespace {

using test::ClientSocket;
using test::exchange;
using test::LogLines;
using test::loopbackOptions;
using test::waitFor;

// Threads of this process, as the kernel lists them.
int threadCount()
{
    // The kernel keeps one directory per thread here, the main thread included; "." and ".." would
    // add two to the count.
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// threadCount() before a server under test starts. ThreadSanitizer starts a helper
// thread of its own when the program creates its first thread (a test run alone has
// created none yet): one thread started and joined first has it counted here already,
// so that the counts that follow see only the server's threads.
int threadCountBeforeTheServer()
{
    std::thread([] {}).join();
    return threadCount();
}

QByteArray hereAddress(int httpPort)
{
    return "AUREL-HERE 192.168.1.20:" + QByteArray::number(httpPort);
}

QByteArray hereList(int httpPort)
{
    return "AUREL-HERE " + QByteArray::number(httpPort) + " ips=192.168.1.20,192.168.56.1";
}

// Runs `call` on another thread and tells whether it returned within 10 s. A call that
// hangs ends the test program with a failure instead of holding it until the time-out.
template <class Call>
bool returnsPromptly(Call call)
{
    // The promise is fulfilled only after `call` has returned, so a ready future means the call is
    // over.
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread caller([&call, &returned] {
        call();
        returned.set_value();
    });
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        // Joined, so thread counts taken afterwards see only the server's own threads.
        caller.join();
        return true;
    }
    // The hung thread still refers to `call` and `returned` on this stack, so the function must
    // not return. _Exit ends the process without running destructors, which could block on the
    // same hang.
    caller.detach();
    std::fprintf(stderr, "FAILED: the call did not return within 10 s\n");
    std::_Exit(1);
}

class LanServerTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    void startOnFreePorts(LanServer& server)
    {
        const LanStartResult result = server.start(0, 0);
        // The exact outcome is compared because serving() is also true for
        // ServingWithoutDiscovery, where udpPort() is 0.
        ASSERT_EQ(result.outcome, LanStartOutcome::Serving) << result.message.toStdString();
        ASSERT_NE(server.httpPort(), 0);
        ASSERT_NE(server.udpPort(), 0);
    }
};

TEST_F(LanServerTest, TheExactTokenGetsBothRepliesByteForByteInOrder)
{
    LanServer server(loopbackOptions());
    LogLines log(server);
    startOnFreePorts(server);
    EXPECT_EQ(log.lines().value(0), QString("📡 收歌服务已开启  http://192.168.1.20:%1  （共享：未设置（在设置页选择共享目录））")
                                        .arg(server.httpPort()));

    ClientSocket phone(SOCK_DGRAM);
    ASSERT_TRUE(phone.sendTo("AUREL-DISCOVER", server.udpPort()));
    EXPECT_EQ(phone.receiveDatagram(), hereAddress(server.httpPort()));
    EXPECT_EQ(phone.receiveDatagram(), hereList(server.httpPort()));
    // The log line may arrive after the replies. Two lines are due, the start and this answer, and
    // index 1 below exists only once both are there.
    ASSERT_TRUE(waitFor([&] { return log.count() == 2; }));
    EXPECT_EQ(log.lines()[1], "📡 发现已回应 127.0.0.1 → 可达 192.168.1.20  ips=192.168.1.20,192.168.56.1");
}

TEST_F(LanServerTest, OnlyTheTokenItselfIsARequest)
{
    struct Case {
        const char* what;
        QByteArray datagram;
        bool answered;
    };
    // The explicit length of 15 is the 14 letters of the token plus its zero byte; without it
    // QByteArray would stop before the zero. With the tail the datagram has 415 bytes.
    const QByteArray longTail = QByteArray("AUREL-DISCOVER\0", 15) + QByteArray(400, 'x');
    const Case cases[] = {
        {"exact", "AUREL-DISCOVER", true},
        {"ended by a zero byte", QByteArray("AUREL-DISCOVER\0", 15), true},
        {"zero byte, then anything, longer than the buffer", longTail, true},
        {"with a line feed", "AUREL-DISCOVER\n", false},
        {"with CR LF", "AUREL-DISCOVER\r\n", false},
        {"lower case", "aurel-discover", false},
        {"a letter more", "AUREL-DISCOVERY", false},
        {"cut short", "AUREL-DISCOVE", false},
        {"empty", "", false},
    };
    LanServer server(loopbackOptions());
    LogLines log(server);
    startOnFreePorts(server);
    // Counts answered requests, markers included. The log holds one line more, for the start:
    // after the first case 2 answers and 3 lines, after all nine cases 12 answers and 13 lines.
    int answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variant goes first from its own socket; the exact token from a second one
        // follows. Datagrams on loopback are served in order, so once the second socket
        // has its replies, any reply to the variant has been sent already.
        ClientSocket variant(SOCK_DGRAM);
        ClientSocket marker(SOCK_DGRAM);
        ASSERT_TRUE(variant.sendTo(c.datagram, server.udpPort()));
        if (c.answered) {
            EXPECT_EQ(variant.receiveDatagram(), hereAddress(server.httpPort()));
            EXPECT_EQ(variant.receiveDatagram(), hereList(server.httpPort()));
            ++answered;
        }
        ASSERT_TRUE(marker.sendTo("AUREL-DISCOVER", server.udpPort()));
        EXPECT_EQ(marker.receiveDatagram(), hereAddress(server.httpPort()));
        EXPECT_EQ(marker.receiveDatagram(), hereList(server.httpPort()));
        ++answered;
        // Waits for at least the expected number, so that a surplus line ends the wait too and is
        // then caught by the exact comparison below.
        ASSERT_TRUE(waitFor([&] { return log.count() >= 1 + answered; }));
        EXPECT_FALSE(variant.pending()) << "no more and no other datagram";
        EXPECT_EQ(log.count(), 1 + answered) << "one log line per answered request";
    }
}

TEST_F(LanServerTest, AHeldHttpPortFailsTheStartAndSaysSo)
{
    int error = 0;
    // Port 0 lets the kernel choose a free port. The holder lives to the end of the test, so the
    // port stays taken during the start.
    const Socket holder = Socket::listenTcp(loopbackIpv4(), 0, 1, &error);
    ASSERT_TRUE(holder.valid());
    LanServer server(loopbackOptions());
    LogLines log(server);
    const LanStartResult result = server.start(holder.localPort(), 0);
    EXPECT_EQ(result.outcome, LanStartOutcome::HttpPortInUse);
    EXPECT_FALSE(result.serving());
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.httpPort(), 0);
    EXPECT_EQ(log.lines(), QStringList{QString("⚠️ 收歌服务未开启：%1 端口被占用").arg(holder.localPort())});
    // The caller gets the same text that was logged, so either can be shown to the user.
    EXPECT_EQ(result.message, log.lines().value(0));
}

TEST_F(LanServerTest, AHeldDiscoveryPortLeavesHttpRunning)
{
    int error = 0;
    const Socket holder = Socket::bindUdp(loopbackIpv4(), 0, &error);
    ASSERT_TRUE(holder.valid());
    LanServer server(loopbackOptions());
    LogLines log(server);
    // Only the discovery port is held; HTTP gets a free one, so a failure here can come from UDP
    // alone.
    const LanStartResult result = server.start(0, holder.localPort());
    EXPECT_EQ(result.outcome, LanStartOutcome::ServingWithoutDiscovery);
    EXPECT_TRUE(result.serving());
    EXPECT_TRUE(server.isRunning());
    EXPECT_EQ(server.udpPort(), 0);
    ASSERT_EQ(log.count(), 2);
    EXPECT_TRUE(log.lines()[0].startsWith("📡 收歌服务已开启"));
    EXPECT_EQ(log.lines()[1],
              QString("⚠️ 手机自动发现未开启：UDP %1 端口被占用，手机仍可输入地址连接").arg(holder.localPort()));
    EXPECT_TRUE(exchange(server.httpPort(), "GET /ping HTTP/1.1\r\n\r\n").endsWith("AUREL-OK"));
}

TEST_F(LanServerTest, EverySocketIsClosedOnExecAndStopFreesThePorts)
{
    LanServer server(loopbackOptions());
    startOnFreePorts(server);
    // Noted while the server runs, because the checks after stop() bind these same numbers again.
    const int http = server.httpPort();
    const int udp = server.udpPort();
    int cloexec = 0, sockets = 0;
    // The entries are links whose socket targets do not exist as paths; QDir::System is what makes
    // the listing include them.
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System)) {
        // A socket's link reads like "socket:[12345]". Qt puts the directory in front to make the
        // target absolute, hence contains() and not startsWith().
        if (!QFileInfo(QDir("/proc/self/fd").filePath(fd)).symLinkTarget().contains("socket:"))
            continue;
        ++sockets;
        if (::fcntl(fd.toInt(), F_GETFD) & FD_CLOEXEC)
            ++cloexec;
    }
    // At least the HTTP listener and the discovery socket. The process may hold others, and the
    // next check asks the flag of those as well.
    EXPECT_GE(sockets, 2);
    EXPECT_EQ(cloexec, sockets);

    server.stop();
    server.stop(); // a second stop has nothing to do
    EXPECT_FALSE(server.isRunning());
    int error = 0;
    EXPECT_TRUE(Socket::listenTcp(loopbackIpv4(), uint16_t(http), 1, &error).valid()) << "HTTP port released";
    EXPECT_TRUE(Socket::bindUdp(loopbackIpv4(), uint16_t(udp), &error).valid()) << "discovery port released";
}

TEST_F(LanServerTest, StopEndsTheServerThreadAtOnceAndARestartRunsExactlyOne)
{
    const int before = threadCountBeforeTheServer();
    LanServer server(loopbackOptions());
    startOnFreePorts(server);
    // One thread serves both HTTP accepts and discovery; a further thread appears only for an
    // accepted connection.
    EXPECT_EQ(threadCount(), before + 1);

    EXPECT_TRUE(returnsPromptly([&] { server.stop(); })) << "stop must wake the waiting thread";
    EXPECT_EQ(threadCount(), before) << "the server thread has ended when stop returns";

    // Round 0 starts a stopped server, rounds 1 and 2 a running one. Each start may pick new
    // ports, so they are read again in every round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        startOnFreePorts(server); // the second and third start restart a running service
        // The last round's connection thread may still be closing its socket; what must
        // stay is one server thread.
        EXPECT_TRUE(waitFor([&] { return threadCount() == before + 1; }));
        ClientSocket phone(SOCK_DGRAM);
        ClientSocket marker(SOCK_DGRAM);
        ASSERT_TRUE(phone.sendTo("AUREL-DISCOVER", server.udpPort()));
        EXPECT_EQ(phone.receiveDatagram(), hereAddress(server.httpPort()));
        EXPECT_EQ(phone.receiveDatagram(), hereList(server.httpPort()));
        // The marker's two replies show that the server has got past the phone's request, so a
        // second answer from a leftover thread would have had time to show.
        ASSERT_TRUE(marker.sendTo("AUREL-DISCOVER", server.udpPort()));
        EXPECT_TRUE(marker.receiveDatagram().has_value());
        EXPECT_TRUE(marker.receiveDatagram().has_value());
        EXPECT_FALSE(phone.pending()) << "one thread answers once";
        EXPECT_TRUE(exchange(server.httpPort(), "GET /ping HTTP/1.1\r\n\r\n").endsWith("AUREL-OK"));
    }
    EXPECT_TRUE(returnsPromptly([&] { server.stop(); }));
    EXPECT_TRUE(waitFor([&] { return threadCount() == before; })) << "the last connection thread ends too";
}

TEST_F(LanServerTest, ConnectionsBeyondTheCapAreClosedAndServedAgainOnceOneEnds)
{
    LanServerOptions options = loopbackOptions();
    options.maxConnections = 2;
    LanServer server(options);
    startOnFreePorts(server);

    // Two phones that connect and say nothing hold both places.
    ClientSocket idle1(SOCK_STREAM), idle2(SOCK_STREAM);
    ASSERT_TRUE(idle1.connectTo(server.httpPort()));
    ASSERT_TRUE(idle2.connectTo(server.httpPort()));
    bool closed = false;
    // Both places are held, so this third connection gets an end of stream and no bytes, not even
    // an error reply.
    EXPECT_EQ(exchange(server.httpPort(), "GET /ping HTTP/1.1\r\n\r\n", &closed), "");
    EXPECT_TRUE(closed) << "the third connection is closed without an answer";
    EXPECT_FALSE(idle1.pending());

    // idle2 keeps its place, so exactly one becomes free. Until the server notices, a ping is
    // still turned away, which is why the exchange is repeated.
    idle1.close();
    // The place frees once the server has seen the hang-up.
    EXPECT_TRUE(waitFor([&] {
        return exchange(server.httpPort(), "GET /ping HTTP/1.1\r\n\r\n").endsWith("AUREL-OK");
    }));
}

TEST_F(LanServerTest, DestroyingTheServerCutsOffConnectionsStillOpen)
{
    const int before = threadCountBeforeTheServer();
    // Declared outside the block so that the client outlives the server and can observe the
    // hang-up.
    ClientSocket idle(SOCK_STREAM);
    {
        auto server = std::make_unique<LanServer>(loopbackOptions());
        startOnFreePorts(*server);
        ASSERT_TRUE(idle.connectTo(server->httpPort()));
        ASSERT_TRUE(waitFor([&] { return threadCount() == before + 2; })) << "server and connection thread";
        server->stop();
        // Compared without waiting, since stop() has joined the server thread; the one extra
        // thread belongs to the idle connection.
        EXPECT_EQ(threadCount(), before + 1) << "stop leaves an accepted connection alone";
        EXPECT_TRUE(returnsPromptly([&] { server.reset(); })) << "not 30 s for the head";
    }
    // No polling here either: the destructor must have ended the connection thread before it
    // returned.
    EXPECT_EQ(threadCount(), before);
    bool closed = false;
    EXPECT_EQ(idle.receiveAll(&closed), "");
    EXPECT_TRUE(closed);
}

TEST_F(LanServerTest, APeerOutsideTheAllowedRangesGetsNothing)
{
    // 127.0.0.2 stands for a peer from outside; 127.0.0.1 for a phone on the LAN.
    LanServerOptions options = loopbackOptions();
    // The same predicate decides for datagrams and for TCP connections; both are tried below.
    options.peerAllowed = [](uint32_t peer) { return peer != parseIpv4("127.0.0.2"); };
    LanServer server(options);
    LogLines log(server);
    startOnFreePorts(server);

    ClientSocket outsider(SOCK_DGRAM, "127.0.0.2");
    ClientSocket phone(SOCK_DGRAM);
    ASSERT_TRUE(outsider.sendTo("AUREL-DISCOVER", server.udpPort()));
    // Sent after the outsider's datagram and served in order, so the phone's replies prove that
    // the outsider's request has already been dealt with.
    ASSERT_TRUE(phone.sendTo("AUREL-DISCOVER", server.udpPort()));
    EXPECT_EQ(phone.receiveDatagram(), hereAddress(server.httpPort()));
    EXPECT_EQ(phone.receiveDatagram(), hereList(server.httpPort()));
    ASSERT_TRUE(waitFor([&] { return log.count() >= 2; }));
    EXPECT_FALSE(outsider.pending());
    EXPECT_EQ(log.count(), 2);
    EXPECT_FALSE(log.lines().join('\n').contains("127.0.0.2"));

    ClientSocket outsideClient(SOCK_STREAM, "127.0.0.2");
    // Connecting succeeds even for a refused peer, because the kernel completes the handshake
    // before the server looks at the address.
    ASSERT_TRUE(outsideClient.connectTo(server.httpPort()));
    // The result is not checked: the server may have closed the connection already.
    outsideClient.send("GET /ping HTTP/1.1\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(outsideClient.receiveAll(&closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(exchange(server.httpPort(), "GET /ping HTTP/1.1\r\n\r\n").endsWith("AUREL-OK"));
}

TEST_F(LanServerTest, DiscoveryAnswersAreCappedPerSecond)
{
    using namespace std::chrono_literals;
    // The time is passed in, so the steps run over made-up instants without sleeping.
    RateCap cap(3);
    const auto t0 = RateCap::Clock::time_point{} + 100s;
    struct Step {
        std::chrono::milliseconds at;
        bool allowed;
    };
    // The call at 0 ms opens a window for three answers, and the one at 1000 ms opens the next.
    // The step at 1001 ms rules out a sliding count: 10, 20 and 1000 ms all lie within the second
    // before it, yet it is allowed.
    const Step steps[] = {
        {0ms, true},   {10ms, true},   {20ms, true},   {30ms, false},  {999ms, false},
        {1000ms, true}, {1001ms, true}, {1500ms, true}, {1600ms, false}, {5000ms, true},
    };
    for (const Step& s : steps)
        EXPECT_EQ(cap.allow(t0 + s.at), s.allowed) << "at " << s.at.count() << " ms";
}

TEST_F(LanServerTest, AFloodOfRequestsGetsNoMoreAnswersThanTheCap)
{
    LanServerOptions options = loopbackOptions();
    options.discoveryRepliesPerSecond = 3;
    // Raised on the server thread and read by the test, hence atomic.
    std::atomic<int> requests{0};
    options.peerAllowed = [&](uint32_t) { return ++requests, true; };
    LanServer server(options);
    LogLines log(server);
    startOnFreePorts(server);
    ClientSocket phone(SOCK_DGRAM);
    constexpr int kFlood = 40;
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(phone.sendTo("AUREL-DISCOVER", server.udpPort()));
    // The peer check also runs for requests over the cap, so 40 calls mean that every datagram was
    // taken. The last reply may still be unsent at that moment.
    ASSERT_TRUE(waitFor([&] { return requests.load() == kFlood; }));
    server.stop(); // joins the server thread: every reply it sent is queued now
    int datagrams = 0;
    while (phone.pending() && phone.receiveDatagram())
        ++datagrams;
    // A burst that straddles the end of a one-second window may get three more.
    EXPECT_GE(datagrams, 2 * 3);
    // An answer is two datagrams, so three answers give 6 and six give 12.
    EXPECT_LE(datagrams, 2 * 6);
    // With 12 datagrams that is 7 lines, the start and six answers.
    EXPECT_EQ(log.count(), 1 + datagrams / 2) << "one log line per answer, none for the dropped ones";
}

} // namespace
} // namespace aurel
