#include "core/lan/LanServer.h"

#include "tests/core/lan/LanFixtures.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace aurel {
namespace {

using test::ClientSocket;
using test::exchange;
using test::loopbackOptions;
using test::waitFor;

const QByteArray kPing = "GET /ping HTTP/1.1\r\n\r\n";
// The start of a request whose head never ends: what a slow or hostile peer sends.
const QByteArray kUnfinishedHead = "GET / HTTP/1.1\r\n";

// A /ping from 127.0.0.2, a peer other than the test's usual 127.0.0.1.
QByteArray pingFromOtherPeer(int port)
{
    ClientSocket phone(SOCK_STREAM, "127.0.0.2");
    if (!phone.connectTo(port) || !phone.send(kPing))
        return {};
    return phone.receiveAll();
}

void startOnFreePorts(LanServer& server)
{
    const LanStartResult result = server.start(0, 0);
    ASSERT_TRUE(result.serving()) << result.message.toStdString();
}

// Sixteen connections from one address that never finish their request: the phone at
// another address is still answered, and the one peer holds no more than its own share.
TEST(LanLimits, OnePeerHoldingEveryPlaceCannotLockOutAnother)
{
    LanServerOptions options = loopbackOptions();
    ASSERT_EQ(options.maxConnections, 16);
    LanServer server(options);
    startOnFreePorts(server);

    std::vector<std::unique_ptr<ClientSocket>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<ClientSocket>(SOCK_STREAM));
        ASSERT_TRUE(slow.back()->connectTo(server.httpPort()));
        ASSERT_TRUE(slow.back()->send(kUnfinishedHead));
    }
    EXPECT_TRUE(pingFromOtherPeer(server.httpPort()).endsWith("AUREL-OK"));

    // The first few keep their place; the rest were closed without an answer.
    const int kept = options.maxConnectionsPerPeer;
    for (int i = kept; i < 16; ++i) {
        bool closed = false;
        EXPECT_EQ(slow[size_t(i)]->receiveAll(&closed, 10000), "") << i;
        EXPECT_TRUE(closed) << "connection " << i << " is one too many from its address";
    }
    for (int i = 0; i < kept; ++i)
        EXPECT_FALSE(slow[size_t(i)]->pending()) << "connection " << i << " still waits for its head";
}

// A connection that says nothing gives its place up after the first-bytes deadline,
// long before the head deadline; one that began its request in time may finish it later.
TEST(LanLimits, AConnectionThatSaysNothingIsClosedAtTheFirstBytesDeadline)
{
    using namespace std::chrono_literals;
    LanServerOptions options = loopbackOptions();
    options.maxConnections = 2;
    options.requestDeadlines.firstBytes = 300ms;
    LanServer server(options);
    startOnFreePorts(server);

    ClientSocket talking(SOCK_STREAM);
    ASSERT_TRUE(talking.connectTo(server.httpPort()));
    ASSERT_TRUE(talking.send("GET /ping HTTP/1.1\r\n"));
    ClientSocket silent(SOCK_STREAM);
    ASSERT_TRUE(silent.connectTo(server.httpPort()));
    // Both places are taken now. The silent one is closed once its deadline passes
    // (the receive waits far longer than that, and far less than the head deadline).
    bool closed = false;
    EXPECT_EQ(silent.receiveAll(&closed, 15000), "");
    EXPECT_TRUE(closed) << "a silent connection held its place";
    // Its place is free for the next phone, and the first one may end its head now.
    EXPECT_TRUE(waitFor([&] { return exchange(server.httpPort(), kPing).endsWith("AUREL-OK"); }));
    ASSERT_TRUE(talking.send("\r\n"));
    EXPECT_TRUE(talking.receiveAll().endsWith("AUREL-OK"));
}

// A non-blocking TCP connection from `local` to 127.0.0.1:port, under way.
class PendingConnection {
public:
    PendingConnection(const std::string& local, int port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, local.c_str(), &from.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~PendingConnection() { ::close(fd_); }
    PendingConnection(const PendingConnection&) = delete;
    PendingConnection& operator=(const PendingConnection&) = delete;

    // The kernel has completed the connection (the server's queue took it).
    bool established() const
    {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 0) != 1)
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }

private:
    int fd_;
};

// While the server thread is busy, a burst of phones waits in the listen queue instead
// of having its connections dropped and retried seconds later.
TEST(LanLimits, ABurstOfPhonesWaitsInTheQueueWhileTheServerIsBusy)
{
    std::mutex mutex;
    std::condition_variable opened;
    bool busy = true;
    LanServerOptions options = loopbackOptions();
    // The server thread asks this of every connection it takes: the first one keeps it
    // busy until the test lets it go.
    options.peerAllowed = [&](uint32_t) {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return !busy; });
        return true;
    };
    auto server = std::make_unique<LanServer>(options);
    startOnFreePorts(*server);

    constexpr int kPhones = 64;
    std::vector<std::unique_ptr<PendingConnection>> phones;
    for (int i = 0; i < kPhones; ++i)
        phones.push_back(std::make_unique<PendingConnection>("127.0.1." + std::to_string(i + 1), server->httpPort()));
    const bool allQueued = waitFor([&] {
        for (const auto& phone : phones)
            if (!phone->established())
                return false;
        return true;
    });
    {
        std::lock_guard lock(mutex);
        busy = false;
    }
    opened.notify_all();
    EXPECT_TRUE(allQueued) << "the listen queue refused some of " << kPhones << " phones";
    phones.clear();
    server.reset();
}

} // namespace
} // namespace aurel
