#pragma once

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace aurel {

// An IPv4 address and a port. The address is in network byte order, as the socket calls
// and the adapter list carry it; the port in host order.
struct Ipv4Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

// Network byte order <-> the dotted form ("192.168.1.20"). A text that is not a dotted
// IPv4 address gives 0.
QString dottedIpv4(uint32_t address);
uint32_t parseIpv4(const QString& dotted);
// 127.0.0.1 and 0.0.0.0 in network byte order.
uint32_t loopbackIpv4();
uint32_t anyIpv4();

// One POSIX socket descriptor, owned: closed exactly once, by close() or the destructor,
// never by anyone else. Every descriptor is opened with SOCK_CLOEXEC, so a program that
// this process starts never inherits a listening port. Every send uses MSG_NOSIGNAL: a
// peer that went away gives a failed send, never SIGPIPE.
//
// An object is used by one thread at a time, except shutdownBoth(), which another thread
// may call to wake a thread blocked in a send or receive on it (the owner must keep the
// descriptor open while it may be called: see LanServer's connection list).
class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A listening TCP socket on address:port (port 0: one the system picks) with
    // SO_REUSEADDR, so that a restart does not wait for the previous run's connections in
    // TIME_WAIT; on Linux that option never lets two sockets listen on one port. The
    // listener is non-blocking: accept() after a readiness report never blocks, also
    // when the peer gave up in between. Invalid on failure, with the errno in *error.
    static Socket listenTcp(uint32_t address, uint16_t port, int backlog, int* error);
    // A UDP socket bound to address:port (no SO_REUSEADDR: a port another program holds
    // stays its own). Non-blocking. Invalid on failure, with the errno in *error.
    static Socket bindUdp(uint32_t address, uint16_t port, int* error);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    // The port this socket is bound to, 0 when unknown.
    uint16_t localPort() const;

    // One pending connection of a listener, as a blocking socket; invalid when none.
    Socket accept(Ipv4Endpoint* peer) const;

    // Sends every byte, repeating partial sends; false when a send fails, the peer left,
    // or the send time-out passes without progress. The one write loop of every reply.
    bool sendAll(const char* data, size_t size) const;
    bool sendAll(const QByteArray& bytes) const { return sendAll(bytes.constData(), size_t(bytes.size())); }
    // How long one send may wait for the peer to take data before sendAll gives up.
    bool setSendTimeout(std::chrono::milliseconds timeout) const;
    // Waits for data until `deadline`, then receives up to `size` bytes. Returns the
    // count, 0 when the peer closed, -1 on an error or when the deadline passed.
    long receiveUntil(char* data, size_t size, std::chrono::steady_clock::time_point deadline) const;

    // One datagram of at most `size` bytes (a longer one is cut); -1 when none is there.
    long receiveFrom(char* data, size_t size, Ipv4Endpoint* from) const;
    // One datagram; false when it could not be sent.
    bool sendTo(const char* data, size_t size, const Ipv4Endpoint& to) const;

    // Ends both directions without closing: a thread blocked on this socket returns.
    void shutdownBoth() const;

private:
    explicit Socket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Blocks until at least one of the descriptors is readable; a negative descriptor is
// skipped. Sets ready[i] for each readable one. False on a failure other than a signal
// arriving (which counts as a wake-up with nothing ready).
bool waitReadable(const int* fds, bool* ready, int count);

// Makes the process ignore SIGPIPE, once. Sends already use MSG_NOSIGNAL; this covers
// a write that does not go through Socket (a library's), so that a phone that hangs up
// can never end the program.
void ignoreBrokenPipeSignal();

} // namespace aurel
