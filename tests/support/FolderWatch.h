#pragma once

// Sees every file that appears in some folders while a test runs (inotify), also one
// that is created and removed again at once: the kernel queues the event when the file
// is made, so the test asks afterwards and misses nothing.

#include <string>
#include <vector>

namespace aurel::test {

class FolderWatch {
public:
    explicit FolderWatch(const std::vector<std::string>& folders);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // False when a folder could not be watched.
    bool valid() const { return valid_; }
    // The names created in or moved into the watched folders since the last call (or
    // since the watch began).
    std::vector<std::string> appeared();

private:
    int fd_ = -1;
    bool valid_ = false;
};

} // namespace aurel::test
