/*
 * Counts the events let through in a window that restarts once a second has passed.
 */
#include "core/lan/RateCap.h"

namespace aurel {

bool RateCap::allow(Clock::time_point now)
{
    if (used_ == 0 || now - windowStart_ >= std::chrono::seconds(1)) {
        windowStart_ = now;
        used_ = 0;
    }
    if (used_ >= perSecond_)
        return false;
    ++used_;
    return true;
}

} // namespace aurel
