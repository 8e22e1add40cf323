#pragma once

// Raw loopback clients for the LAN service: a TCP or UDP socket on 127.0.0.1, a
// discovery datagram and an HTTP request sent byte for byte, and the whole answer.
// Blocking POSIX calls: the server under test answers from its own threads.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

namespace aurel::test {

// A blocking client socket bound to a loopback address of the test's choice.
class ClientSocket {
public:
    ClientSocket(int type, const char* localAddress = "127.0.0.1")
        : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local = address(localAddress, 0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~ClientSocket() { close(); }
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool connectTo(int port)
    {
        sockaddr_in to = address("127.0.0.1", port);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    bool send(const QByteArray& bytes)
    {
        return ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    bool sendTo(const QByteArray& bytes, int port)
    {
        sockaddr_in to = address("127.0.0.1", port);
        return ::sendto(fd_, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
               == bytes.size();
    }
    // One datagram, waiting at most `timeoutMs`; nullopt when none came.
    std::optional<QByteArray> receiveDatagram(int timeoutMs = 10000)
    {
        if (!readable(timeoutMs))
            return std::nullopt;
        char buffer[2048];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0)
            return std::nullopt;
        return QByteArray(buffer, got);
    }
    // Something is waiting to be read right now.
    bool pending() { return readable(0); }
    // Everything until the peer closes (or `timeoutMs` passes without data: then
    // `closed` is false).
    QByteArray receiveAll(bool* closed = nullptr, int timeoutMs = 20000)
    {
        QByteArray all;
        char buffer[65536];
        for (;;) {
            if (!readable(timeoutMs)) {
                if (closed)
                    *closed = false;
                return all;
            }
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                if (closed)
                    *closed = true;
                return all;
            }
            all.append(buffer, got);
        }
    }
    int fd() const { return fd_; }

private:
    static sockaddr_in address(const char* ip, int port)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
        return sa;
    }
    bool readable(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }
    int fd_ = -1;
};

// Sends one raw request to 127.0.0.1:port and returns everything the server answered
// before it closed the connection.
inline QByteArray exchange(int port, const QByteArray& request, bool* closed = nullptr)
{
    ClientSocket client(SOCK_STREAM);
    if (!client.connectTo(port))
        return {};
    client.send(request);
    return client.receiveAll(closed);
}

} // namespace aurel::test
