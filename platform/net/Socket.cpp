/*
 * Wraps IPv4 TCP and UDP descriptors in a move-only owner and adds waits that end at a deadline.
 * Listening and UDP sockets are created non-blocking, while accepted connections block, so sends
 * on them can be bounded by a send timeout and reads by poll. Addresses stay in network byte order
 * throughout; ports are in host order and converted at the system call. Failure shows in the
 * return value: an empty Socket, false, 0 or -1, with errno handed out only when a socket is
 * opened.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

namespace aurel {
namespace {

sockaddr_in socketAddress(uint32_t address, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    // Rounded up: a wait cut to the millisecond below would wake before the deadline, and
    // a bound would end a connection early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > 1000000 ? 1000000 : int(left.count());
}

} // namespace

QString dottedIpv4(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    if (!::inet_ntop(AF_INET, &in, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

uint32_t parseIpv4(const QString& dotted)
{
    in_addr in{};
    if (::inet_pton(AF_INET, dotted.toLatin1().constData(), &in) != 1)
        return 0;
    return in.s_addr;
}

uint32_t loopbackIpv4()
{
    return htonl(INADDR_LOOPBACK);
}

uint32_t anyIpv4()
{
    return htonl(INADDR_ANY);
}

Socket::~Socket()
{
    close();
}

// The source gives up its descriptor, otherwise both destructors would close the same number.
Socket::Socket(Socket&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then lose it.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Socket::close()
{
    if (fd_ >= 0) {
        // Linux releases the descriptor also when close reports EINTR: no retry, which
        // could close a descriptor another thread has just been given.
        ::close(fd_);
        // Marks the object empty, so a second close or the destructor does nothing.
        fd_ = -1;
    }
}

Socket Socket::listenTcp(uint32_t address, uint16_t port, int backlog, int* error)
{
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!s.valid()) {
        *error = errno;
        return {};
    }
    // Lets a restarted listener bind its port while connections of the previous run are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in sa = socketAddress(address, port);
    // On failure errno is saved before the return, because destroying the socket calls close,
    // which may change it.
    if (::bind(s.fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0
        || ::listen(s.fd_, backlog) != 0) {
        *error = errno;
        return {};
    }
    *error = 0;
    return s;
}

Socket Socket::bindUdp(uint32_t address, uint16_t port, int* error)
{
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP));
    if (!s.valid()) {
        *error = errno;
        return {};
    }
    const sockaddr_in sa = socketAddress(address, port);
    if (::bind(s.fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        *error = errno;
        return {};
    }
    *error = 0;
    return s;
}

// Gives the port the kernel picked when the socket was bound to port 0. Returns 0 for an empty
// socket or a failed query.
uint16_t Socket::localPort() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

// The listener is non-blocking, so with no connection waiting this returns an empty Socket at
// once. The new descriptor does not inherit that mode: without SOCK_NONBLOCK here it blocks, which
// the send timeout relies on.
Socket Socket::accept(Ipv4Endpoint* peer) const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0)
        return {};
    if (peer) {
        peer->address = sa.sin_family == AF_INET ? sa.sin_addr.s_addr : 0;
        peer->port = ntohs(sa.sin_port);
    }
    return Socket(fd);
}

bool Socket::sendAll(const char* data, size_t size) const
{
    // One send may take only part of the data, so the pointer and the remaining size move on
    // together. After false, some bytes may already have gone out. The timeout applies to each
    // send, not to the whole loop.
    while (size > 0) {
        const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false; // peer gone, error, or SO_SNDTIMEO passed (EAGAIN)
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

bool Socket::setSendTimeout(std::chrono::milliseconds timeout) const
{
    timeval tv{};
    // 1500 ms becomes 1 second and 500000 microseconds. A timeout of 0 means no limit to the
    // kernel.
    tv.tv_sec = time_t(timeout.count() / 1000);
    tv.tv_usec = suseconds_t((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Returns the number of bytes from one read, 0 when the peer has closed its side, or -1 on error
// or when time is up. It does not wait to fill the buffer.
long Socket::receiveUntil(char* data, size_t size, std::chrono::steady_clock::time_point deadline) const
{
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // Recomputed on each pass, so interruptions and false wakeups do not extend the deadline.
        const int ms = remainingMs(deadline);
        if (ms == 0)
            return -1;
        const int ready = ::poll(&p, 1, ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        // Poll can report data that is gone by the time of the read; MSG_DONTWAIT then gives
        // EAGAIN and another bounded wait instead of blocking past the deadline.
        const ssize_t got = ::recv(fd_, data, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return long(got);
    }
}

// Takes one datagram without waiting; -1 also means none was there. An empty datagram gives 0, and
// one longer than the buffer is cut off.
long Socket::receiveFrom(char* data, size_t size, Ipv4Endpoint* from) const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t got;
    do {
        got = ::recvfrom(fd_, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    if (from) {
        from->address = sa.sin_family == AF_INET ? sa.sin_addr.s_addr : 0;
        from->port = ntohs(sa.sin_port);
    }
    return long(got);
}

bool Socket::sendTo(const char* data, size_t size, const Ipv4Endpoint& to) const
{
    const sockaddr_in sa = socketAddress(to.address, to.port);
    ssize_t sent;
    do {
        sent = ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(size);
}

// Keeps the descriptor open, so its number cannot be reused while another thread still waits on
// it. On a TCP connection that thread wakes and reads the end of the stream.
void Socket::shutdownBoth() const
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

// Waits without a time limit. Poll ignores negative descriptors, so a caller can leave a slot
// empty and its ready flag stays false. An interrupted wait returns true with no flag set.
bool waitReadable(const int* fds, bool* ready, int count)
{
    std::vector<pollfd> set(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        set[size_t(i)] = pollfd{fds[i], POLLIN, 0};
        ready[i] = false;
    }
    const int n = ::poll(set.data(), nfds_t(count), -1);
    if (n < 0)
        return errno == EINTR;
    // Errors and hang-ups count as ready, so that the caller's next read meets them.
    for (int i = 0; i < count; ++i)
        ready[i] = fds[i] >= 0 && (set[size_t(i)].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    return true;
}

// The setting holds for the whole process. The sends above already pass MSG_NOSIGNAL; this covers
// writes made by other code.
void ignoreBrokenPipeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace aurel
