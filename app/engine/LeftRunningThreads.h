#pragma once

#include "app/engine/WorkerThreads.h"

#include <chrono>
#include <memory>

namespace aurel::detail {

// The keeper of the engine threads that were still running when their controller's one
// bounded wait at quit ran out: in practice a precise measurement that hangs on a file
// that does not answer (a network share that went away, a disk that stalls), or a
// quick measurement or save that takes longer than the wait. They are not detached:
// their handles stay here, and each is joined once it has ended (at the next hand-over,
// or when the process exits), so that no thread ever joins or destroys its own handle.
//
// What is left running is safe to leave: such a thread only reads its song and writes
// into the engine core that it holds alive, whose window was disconnected first
// (nothing is shown or reported any more) and whose cache and failure list were written
// before the hand-over; a later write of those files replaces them in one step, so the
// end of the process in the middle of one leaves them whole. A save left running was
// cancelled and its temporary file removed, so it writes nothing more into the output
// folder. When such a thread ends, the core goes with it. The services' start sweep
// (StartSweep) hands over the same way a sweep blocked on a folder that does not
// answer; it holds its own list of folders and only removes stale files of earlier runs.
// The failed songs' re-measurement pass (RetryPass) and the check whether a file gives
// sound (DecodabilityCheck) leave their threads here too: each only reads its file and,
// stopped, reports to nobody.
//
// The keeper lasts as long as the process and is never destroyed: destroying it at exit
// would wait for a thread that may never end. At exit it joins the threads that have
// ended and leaves the others to the end of the process.
// Any thread; `mutex` of the one keeper guards the sets it keeps.
class LeftRunningThreads {
public:
    // Keeps `threads` (a closed set, see WorkerThreads::takeRunning) until they have
    // ended; joins the threads of sets kept before that have ended since.
    static void keep(std::unique_ptr<WorkerThreads> threads);
    // Stops `threads` and waits for them at most `bound` (WorkerThreads::stopAndWait);
    // those still running then are kept here. True when none was left running.
    static bool stopOrKeep(WorkerThreads& threads, std::chrono::milliseconds bound);
    // Joins the kept threads that have ended, and tells how many are still running.
    static int stillRunning();
};

} // namespace aurel::detail
