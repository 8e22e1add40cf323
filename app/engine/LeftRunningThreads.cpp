#include "app/engine/LeftRunningThreads.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace aurel::detail {
namespace {

struct Kept {
    std::mutex mutex;
    std::vector<std::unique_ptr<WorkerThreads>> sets; // each with threads not yet joined
    bool joinsAtExit = false;                         // reapAtExit is registered
};

Kept& kept()
{
    // Made once and never destroyed (see the class comment).
    static Kept* const instance = new Kept;
    return *instance;
}

// The caller holds k.mutex. Joins the threads that have ended and drops the sets left
// empty; a set's reap returns at once (an ended thread is past its last step).
void reapLocked(Kept& k)
{
    for (auto it = k.sets.begin(); it != k.sets.end();) {
        (*it)->reap();
        if ((*it)->handles() == 0)
            it = k.sets.erase(it);
        else
            ++it;
    }
}

// At exit: a thread that ended after the last hand-over is joined, as every thread of
// the process is; one still running stays with its handle, which is never destroyed.
void reapAtExit()
{
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    reapLocked(k);
}

} // namespace

void LeftRunningThreads::keep(std::unique_ptr<WorkerThreads> threads)
{
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    if (threads)
        k.sets.push_back(std::move(threads));
    if (!k.joinsAtExit)
        k.joinsAtExit = std::atexit(reapAtExit) == 0;
    reapLocked(k);
}

bool LeftRunningThreads::stopOrKeep(WorkerThreads& threads, std::chrono::milliseconds bound)
{
    if (threads.stopAndWait(WorkerThreads::Clock::now() + bound))
        return true;
    keep(threads.takeRunning());
    return false;
}

int LeftRunningThreads::stillRunning()
{
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    reapLocked(k);
    int n = 0;
    for (const auto& set : k.sets)
        n += set->handles();
    return n;
}

} // namespace aurel::detail
