#include "platform/process/QuitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace aurel {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The write end of the live object's pipe, -1 when none lives. The one process-wide
// value: a signal handler has no other way to reach the object. A lock-free atomic is
// safe to read from the handler.
std::atomic<int> liveWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onQuitSignal(int)
{
    const int savedErrno = errno; // the interrupted code may be about to read it
    const int fd = liveWriteFd.load();
    if (fd >= 0) {
        const char byte = 'q';
        // Non-blocking: when the pipe is full a request is already waiting.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

class QuitSignalsImpl final : public QuitSignals {
public:
    QuitSignalsImpl(int readFd, int writeFd, std::function<void()> onQuitRequest)
        : readFd_(readFd)
        , writeFd_(writeFd)
        , onQuitRequest_(std::move(onQuitRequest))
        , notifier_(readFd, QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { deliver(); });
    }

    ~QuitSignalsImpl() override
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            if (installed_[i])
                ::sigaction(kSignals[i], &previous_[i], nullptr);
        }
        liveWriteFd.store(-1);
        notifier_.setEnabled(false);
        ::close(readFd_);
        ::close(writeFd_);
    }

    bool install()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction action {};
            action.sa_handler = onQuitSignal;
            sigemptyset(&action.sa_mask);
            // SA_RESETHAND: the second signal meets the default and ends the process,
            // the way out of a quit that does not finish.
            action.sa_flags = SA_RESTART | SA_RESETHAND;
            if (::sigaction(kSignals[i], &action, &previous_[i]) != 0)
                return false;
            installed_[i] = true;
        }
        return true;
    }

private:
    // GUI thread, from the event loop.
    void deliver()
    {
        char bytes[64];
        bool requested = false;
        while (::read(readFd_, bytes, sizeof bytes) > 0)
            requested = true;
        if (requested && onQuitRequest_)
            onQuitRequest_();
    }

    const int readFd_;
    const int writeFd_;
    const std::function<void()> onQuitRequest_;
    QSocketNotifier notifier_;
    struct sigaction previous_[std::size(kSignals)] {};
    bool installed_[std::size(kSignals)] {};
};

} // namespace

std::unique_ptr<QuitSignals> QuitSignals::create(std::function<void()> onQuitRequest)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    int expected = -1;
    if (!liveWriteFd.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return nullptr;
    }
    auto handlers = std::make_unique<QuitSignalsImpl>(fds[0], fds[1], std::move(onQuitRequest));
    if (!handlers->install())
        return nullptr; // the destructor puts back what was installed
    return handlers;
}

} // namespace aurel
