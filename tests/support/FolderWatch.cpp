/*
 * Gathers the names of files that turn up in the given folders: the constructor registers each
 * folder on one inotify descriptor, the kernel queues events from then on, and appeared() drains
 * that queue.
 */
#include "tests/support/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace aurel::test {

FolderWatch::FolderWatch(const std::vector<std::string>& folders)
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    valid_ = fd_ >= 0;
    // After the first failure the && skips the remaining folders, and valid_ stays false.
    for (const std::string& folder : folders)
        valid_ = valid_ && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
}

FolderWatch::~FolderWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::vector<std::string> FolderWatch::appeared()
{
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // Non-blocking: the read never sleeps, so no signal can cut it short.
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return names; // every queued event has been read
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                names.emplace_back(event->name);
            // Records vary in length: a 16-byte header with len 16 moves on by 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace aurel::test
