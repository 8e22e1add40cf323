#include "tests/support/TestFifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace aurel::test {

TestFifo::TestFifo(std::string path) : path_(std::move(path))
{
    valid_ = ::mkfifo(path_.c_str(), 0600) == 0;
}

TestFifo::~TestFifo()
{
    if (valid_)
        ::unlink(path_.c_str());
}

bool TestFifo::releaseReader()
{
    // A non-blocking open for writing succeeds only while a reader has the FIFO open
    // (also one still waiting inside its own open).
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool TestFifo::openedDuring(const std::function<void()>& call)
{
    std::atomic<bool> done{false};
    std::thread runner([&] {
        call();
        done = true;
    });
    bool opened = false;
    while (!done) {
        if (releaseReader())
            opened = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a poll step, not a wait for time
    }
    runner.join();
    return opened;
}

} // namespace aurel::test
