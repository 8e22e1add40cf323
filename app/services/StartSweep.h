#pragma once

#include "app/engine/WorkerThreads.h"

#include <chrono>
#include <functional>
#include <stop_token>

namespace aurel {

// The start sweep's thread: what killed saves and batches of earlier runs left (see
// sweepStaleSaveFiles) is removed on a thread of its own, as a folder may be slow to
// list. The Application starts it at start() and stops it at stop().
//
// stop() asks the sweep to stop (it then looks at no further file) and waits for it at
// most kStopBound. A sweep still running after that is blocked inside one call on a
// folder that does not answer (a network share that went away, a disk that stalls); it
// is not detached: its handle goes to LeftRunningThreads, which joins it once it has
// ended. That is safe to leave: the sweep holds its own copy of the folder list and
// touches nothing else of the program; at worst it removes one more stale file of an
// earlier run before it sees the request.
//
// GUI thread only: start, stop and the destructor. The work runs on the sweep's thread.
class StartSweep {
public:
    using Work = std::function<void(std::stop_token stop)>;
    static constexpr std::chrono::milliseconds kStopBound{1000};

    StartSweep();
    // stop(), when it has not run.
    ~StartSweep();
    StartSweep(const StartSweep&) = delete;
    StartSweep& operator=(const StartSweep&) = delete;

    // Runs `work` on the sweep's thread; nothing once stopped.
    void start(Work work);
    // Asks the work to stop and waits for it at most `bound`. True when it has ended
    // (or never ran); false when it was handed on still running.
    bool stop(std::chrono::milliseconds bound = kStopBound);

private:
    detail::WorkerThreads thread;
    bool stopped = false;
};

} // namespace aurel
