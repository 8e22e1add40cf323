/*
 * Exercises the IPv4 helpers, the TCP and UDP sockets and the wake event on real kernel sockets
 * over loopback. The TCP tests that need a connection share one path: listen on port 0, connect a
 * raw client to the port the kernel chose, wait until the listener is readable, then accept and
 * test the accepted end. Where a second thread takes part, its results are read only after the
 * join, so plain variables are enough.
 */
#include "platform/net/Socket.h"
#include "platform/net/WakeEvent.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace aurel {
namespace {

bool closesOnExec(int fd)
{
    // Needs a valid descriptor: fcntl returns -1 for a bad one, and that value has this bit set
    // too.
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// A plain blocking client connected to 127.0.0.1:port.
int connectClient(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // The address goes in without htonl, so loopbackIpv4() has to yield network byte order, while
    // the port is kept in host order.
    to.sin_addr.s_addr = loopbackIpv4();
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // The caller owns this descriptor and has to close it.
    return fd;
}

// The connection waiting on a listener, once it is there.
Socket acceptOne(const Socket& listener)
{
    const int fds[1] = {listener.fd()};
    bool ready[1] = {};
    EXPECT_TRUE(waitReadable(fds, ready, 1));
    return listener.accept(nullptr);
}

TEST(SocketTest, DottedAddressesRoundTrip)
{
    EXPECT_EQ(dottedIpv4(parseIpv4("192.168.1.20")), "192.168.1.20");
    EXPECT_EQ(dottedIpv4(loopbackIpv4()), "127.0.0.1");
    // Zero marks text that was refused; 256 is one above the largest octet.
    EXPECT_EQ(parseIpv4("not an address"), 0u);
    EXPECT_EQ(parseIpv4("256.1.1.1"), 0u);
}

TEST(SocketTest, AListeningPortCannotBeTakenTwice)
{
    int error = 0;
    const Socket first = Socket::listenTcp(loopbackIpv4(), 0, 4, &error);
    ASSERT_TRUE(first.valid());
    EXPECT_TRUE(closesOnExec(first.fd()));
    // The wildcard address covers loopback, so the same port collides although the two addresses
    // differ.
    const Socket second = Socket::listenTcp(anyIpv4(), first.localPort(), 4, &error);
    EXPECT_FALSE(second.valid()) << "SO_REUSEADDR must not share a listening port";
    EXPECT_EQ(error, EADDRINUSE);

    const Socket udp = Socket::bindUdp(loopbackIpv4(), 0, &error);
    ASSERT_TRUE(udp.valid());
    EXPECT_TRUE(closesOnExec(udp.fd()));
    EXPECT_FALSE(Socket::bindUdp(loopbackIpv4(), udp.localPort(), &error).valid());
    EXPECT_EQ(error, EADDRINUSE);
}

TEST(SocketTest, SendingToAPeerThatLeftFailsWithoutEndingTheProgram)
{
    // SIGPIPE keeps its default here (nothing in this program ignores it): only
    // MSG_NOSIGNAL stands between a hang-up and the end of the process.
    int error = 0;
    const Socket listener = Socket::listenTcp(loopbackIpv4(), 0, 4, &error);
    ASSERT_TRUE(listener.valid());
    const int client = connectClient(listener.localPort());
    const Socket accepted = acceptOne(listener);
    ASSERT_TRUE(accepted.valid());
    EXPECT_TRUE(closesOnExec(accepted.fd()));
    ::close(client);
    const QByteArray chunk(1 << 20, 'x');
    bool failed = false;
    // The first sends may still succeed, since the kernel buffers bytes until the closed peer's
    // reset comes back. The loop runs to the first failure and is bounded at 50 chunks of 1 MiB.
    for (int i = 0; i < 50 && !failed; ++i)
        failed = !accepted.sendAll(chunk);
    EXPECT_TRUE(failed);
}

TEST(SocketTest, AReceiveGivesUpAtItsDeadlineAndShutdownWakesIt)
{
    int error = 0;
    const Socket listener = Socket::listenTcp(loopbackIpv4(), 0, 4, &error);
    const int client = connectClient(listener.localPort());
    const Socket accepted = acceptOne(listener);
    ASSERT_TRUE(accepted.valid());
    char buffer[16];
    // This deadline has passed by the time it is checked, so the call must not block; the next one
    // has to wait about 20 ms first.
    EXPECT_EQ(accepted.receiveUntil(buffer, sizeof buffer, std::chrono::steady_clock::now()), -1);
    EXPECT_EQ(accepted.receiveUntil(buffer, sizeof buffer,
                                    std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
              -1);

    // Starts at a value that is neither -1 (deadline reached) nor 0 (closed).
    long got = -2;
    std::thread reader([&] {
        got = accepted.receiveUntil(buffer, sizeof buffer, std::chrono::steady_clock::now() + std::chrono::hours(1));
    });
    // May run before or during the reader's wait, and both orders must end in 0. With the deadline
    // an hour away, a missed wake-up shows as a hanging join, not as a pass.
    accepted.shutdownBoth();
    reader.join();
    EXPECT_EQ(got, 0) << "a shut-down socket reads as closed";
    ::close(client);
}

TEST(SocketTest, AWakeEventEndsAWaitOnSockets)
{
    WakeEvent wake;
    ASSERT_TRUE(wake.valid());
    EXPECT_TRUE(closesOnExec(wake.fd()));
    int error = 0;
    const Socket udp = Socket::bindUdp(loopbackIpv4(), 0, &error);
    bool ready[3] = {};
    bool waited = false;
    std::thread waiter([&] {
        // The -1 entry stands for an absent descriptor: it must neither fail the wait nor be
        // reported ready.
        const int fds[3] = {wake.fd(), udp.fd(), -1};
        waited = waitReadable(fds, ready, 3);
    });
    // May come before the waiter has begun to wait, so the event has to stay readable until
    // clear().
    wake.signal();
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(ready[0]);
    EXPECT_FALSE(ready[1]);
    EXPECT_FALSE(ready[2]);

    wake.clear();
    char datagram[4] = {'p', 'i', 'n', 'g'};
    // The socket sends to its own port, which makes it both sender and receiver.
    ASSERT_TRUE(udp.sendTo(datagram, sizeof datagram, Ipv4Endpoint{loopbackIpv4(), udp.localPort()}));
    const int fds[2] = {wake.fd(), udp.fd()};
    ASSERT_TRUE(waitReadable(fds, ready, 2));
    EXPECT_FALSE(ready[0]) << "cleared";
    EXPECT_TRUE(ready[1]);
    Ipv4Endpoint from;
    char received[8];
    EXPECT_EQ(udp.receiveFrom(received, sizeof received, &from), 4);
    EXPECT_EQ(from.address, loopbackIpv4());
    EXPECT_EQ(udp.receiveFrom(received, sizeof received, &from), -1) << "nothing more: no blocking";
}

} // namespace
} // namespace aurel
