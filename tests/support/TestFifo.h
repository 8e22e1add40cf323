#pragma once

// A FIFO named like a song, for the tests that check that nothing in the player ever
// opens one (a FIFO blocks its reader until someone writes, which for a file found in a
// music folder is never).

#include <functional>
#include <string>

namespace aurel::test {

class TestFifo {
public:
    explicit TestFifo(std::string path);
    ~TestFifo();
    TestFifo(const TestFifo&) = delete;
    TestFifo& operator=(const TestFifo&) = delete;

    bool valid() const { return valid_; }
    const std::string& path() const { return path_; }

    // True once a reader (of any process) has the FIFO open; that reader then gets a
    // writer that closes at once, so it sees the end of the data and is not left
    // blocked. Call it repeatedly while the code under test runs.
    bool releaseReader();

    // Runs `call` on a thread of its own until it returns, releasing every reader that
    // opens the FIFO meanwhile. Returns whether anything opened it.
    bool openedDuring(const std::function<void()>& call);

private:
    std::string path_;
    bool valid_ = false;
};

} // namespace aurel::test
