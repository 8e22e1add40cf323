#pragma once

#include <chrono>

namespace aurel {

// At most `perSecond` events in any window of one second that starts at the first event
// it lets through. Discovery answers go through one: a flood of requests, or requests
// with a forged sender that would turn the computer into a reflector, costs at most
// that many replies and log lines a second.
//
// Not thread-safe; the server thread owns it.
class RateCap {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateCap(int perSecond) : perSecond_(perSecond) {}

    // True when an event at `now` stays within the cap (it is then counted).
    bool allow(Clock::time_point now);

private:
    int perSecond_;
    int used_ = 0;
    Clock::time_point windowStart_{};
};

} // namespace aurel
