/*
 * Runs one job on a worker thread and ends it with a bounded wait.
 */
#include "app/services/StartSweep.h"

#include "app/engine/LeftRunningThreads.h"

#include <utility>

namespace aurel {

StartSweep::StartSweep() = default;

StartSweep::~StartSweep()
{
    stop();
}

void StartSweep::start(Work work)
{
    if (!stopped)
        thread.start("aurel-sweep", std::move(work));
}

bool StartSweep::stop(std::chrono::milliseconds bound)
{
    if (stopped)
        return true;
    // Final: later starts do nothing, and a second stop() leaves the thread alone.
    stopped = true;
    return detail::LeftRunningThreads::stopOrKeep(thread, bound);
}

} // namespace aurel
