#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace aurel::detail {

// The threads of one owner (the engine's play, measurement and save threads): each is
// a std::jthread kept here until it has ended and been joined. A thread that has ended
// is joined by the next start (or the next stop), so the set never piles up ended
// threads; at quit the owner stops them all and waits for them once, a bounded time.
//
// Any thread may call `start`; `stopAndWait` and `takeRunning` are the owner's (the GUI
// thread at quit). `mutex_` guards the handles and `closed_`; the threads themselves
// touch only the shared record of their ends (`Ends`, under its own lock), never their
// handles, so a thread that ends after its set went (see takeRunning) touches nothing
// that is gone, and no thread ever joins or destroys its own handle.
class WorkerThreads {
public:
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void(std::stop_token stop)>;

    WorkerThreads();
    // Stops and joins the threads still here (at once when stopAndWait ran). A handle of
    // the calling thread itself (the set destroyed by its own last user) is not joined
    // but handed to LeftRunningThreads.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs `work` on a new thread named `name` (a literal, at most 15 bytes), with a
    // token that tells it to stop; first joins the threads that have ended. False, and
    // nothing runs, once the set is closed. `work` and what it holds are destroyed on
    // its thread, before the thread counts as ended.
    bool start(const char* name, Work work);
    // Closes the set (no start succeeds after), asks every thread to stop, and waits
    // until all have ended or `deadline` has come; joins those that ended. True when
    // none is left running.
    bool stopAndWait(Clock::time_point deadline);
    // The threads still running, moved into a closed set of their own that the caller
    // keeps for as long as they may run; this set is empty afterwards.
    std::unique_ptr<WorkerThreads> takeRunning();
    // Joins the threads that have ended.
    void reap();
    // Threads started and not yet ended.
    int running() const;
    // Handles kept: threads not yet joined (running, or ended and not reaped yet).
    int handles() const;

private:
    // Where the threads of a set record that they ended. Shared by the set, every
    // thread it started and a set made by takeRunning, so it lives as long as the
    // last of them.
    struct Ends {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        std::vector<uint64_t> ended; // ids of threads that ended and are not joined yet
    };
    struct Entry {
        uint64_t id;
        std::jthread thread;
    };

    WorkerThreads(std::shared_ptr<Ends> ends, std::vector<Entry> entries);

    std::shared_ptr<Ends> ends_;
    mutable std::mutex mutex_; // taken before ends_->mutex, never the other way round
    std::vector<Entry> entries_;
    bool closed_ = false;
    uint64_t nextId_ = 1;
};

} // namespace aurel::detail
