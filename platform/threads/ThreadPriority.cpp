#include "platform/threads/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace aurel {

void lowerCurrentThreadPriority()
{
    // On Linux a thread's nice value is its own: PRIO_PROCESS with the thread id
    // changes only this thread.
    constexpr int kBelowNormalNice = 5;
    (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), kBelowNormalNice);
}

} // namespace aurel
