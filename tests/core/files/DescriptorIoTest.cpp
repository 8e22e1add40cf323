#include "core/files/DescriptorIo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace aurel {
namespace {

// Sets how a signal is handled until the end of the scope. Without SA_RESTART a blocked
// read or write that the signal reaches returns early (EINTR, or a partial count)
// instead of being resumed by the kernel.
class ScopedSignalAction {
public:
    ScopedSignalAction(int signal, void (*handler)(int)) : signal_(signal)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(signal_, &action, &old_);
    }
    ~ScopedSignalAction() { ::sigaction(signal_, &old_, nullptr); }
    ScopedSignalAction(const ScopedSignalAction&) = delete;
    ScopedSignalAction& operator=(const ScopedSignalAction&) = delete;

private:
    int signal_;
    struct sigaction old_ {};
};

// Catching the signal is all it takes to interrupt the call it reaches.
void interruptOnly(int) {}

std::vector<char> pattern(size_t bytes)
{
    std::vector<char> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = char((i * 131 + i / 4099) & 0xff);
    return data;
}

constexpr size_t kPayload = 1 << 20; // sixteen times what a pipe holds

TEST(DescriptorIo, AWriteThatSignalsKeepInterruptingStillDeliversEveryByteInOrder)
{
    const ScopedSignalAction interrupting(SIGUSR1, interruptOnly);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::vector<char> sent = pattern(kPayload);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        written = fdio::writeAll(pipeFds[1], sent.data(), sent.size());
        ::close(pipeFds[1]);
    });
    // Each small read frees a little room, so the writer blocks again and again; every
    // block is interrupted by a signal.
    std::vector<char> received;
    char chunk[4096];
    for (;;) {
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        ASSERT_GE(n, 0);
        if (n == 0)
            break;
        received.insert(received.end(), chunk, chunk + n);
    }
    writer.join();
    ::close(pipeFds[0]);
    EXPECT_TRUE(written);
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "no byte lost, doubled or reordered";
}

TEST(DescriptorIo, AReadThatSignalsKeepInterruptingFillsTheBufferUpToTheEnd)
{
    const ScopedSignalAction interrupting(SIGUSR1, interruptOnly);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::vector<char> sent = pattern(kPayload / 4 + 123);
    std::vector<char> received(kPayload); // more room than will come
    std::atomic<long long> got{-2};
    std::thread reader([&] {
        got = fdio::readUpTo(pipeFds[0], received.data(), received.size());
        ::close(pipeFds[0]); // a reader that gave up early makes the writes below fail
    });
    // Pieces of odd sizes arrive one by one; between them the reader waits and is
    // interrupted.
    // Writes into a pipe whose reader is gone fail with EPIPE instead of ending the test.
    const ScopedSignalAction ignored(SIGPIPE, SIG_IGN);
    for (size_t at = 0; at < sent.size();) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        const size_t n = std::min<size_t>(3001, sent.size() - at);
        if (!fdio::writeAll(pipeFds[1], sent.data() + at, n))
            break;
        at += n;
    }
    ::close(pipeFds[1]);
    reader.join();
    ASSERT_EQ(got.load(), (long long)sent.size()) << "the read ends only at the end of the data";
    EXPECT_EQ(std::memcmp(received.data(), sent.data(), sent.size()), 0);
}

TEST(DescriptorIo, ACopyMovesTheWholeFileAndAFailedDescriptorIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string from = dir.path().toStdString() + "/from.bin";
    const std::string to = dir.path().toStdString() + "/to.bin";
    const std::vector<char> data = pattern(3 * 65536 + 17); // not a whole number of buffers
    {
        const int fd = ::open(from.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(fdio::writeAll(fd, data.data(), data.size()));
        ::close(fd);
    }
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_TRUE(fdio::copyAll(in, out));
    ::close(in);
    ::close(out);

    std::vector<char> back(data.size() + 100);
    const int check = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(check, 0);
    EXPECT_EQ(fdio::readUpTo(check, back.data(), back.size()), (long long)data.size());
    ::close(check);
    back.resize(data.size());
    EXPECT_TRUE(back == data);

    // A descriptor open for reading only cannot take the copy.
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int readOnly = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(fdio::copyAll(source, readOnly));
    EXPECT_FALSE(fdio::writeAll(readOnly, data.data(), 1));
    EXPECT_EQ(fdio::readUpTo(-1, back.data(), 1), -1);
    ::close(source);
    ::close(readOnly);
}

} // namespace
} // namespace aurel
