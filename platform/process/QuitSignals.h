#pragma once

#include <functional>
#include <memory>

namespace aurel {

// Turns the requests to end the program that come as signals (SIGTERM at a session
// logout or from `kill`, SIGINT from Ctrl+C in a terminal) into a call on the thread
// that created this object, from its event loop. The handler itself only writes one byte
// to a pipe; all the work (saving the cache and the lists, closing the window) runs in
// the ordinary quit path afterwards.
//
// A second signal of the same kind finds the default disposition back and ends the
// process at once, so a quit that hangs can still be forced.
//
// At most one object lives at a time (a signal handler can reach only process-wide
// state); while it lives, a second create() returns nullptr. Destroying it puts back the
// dispositions it found. Created and destroyed on a thread with a Qt event loop.
class QuitSignals {
public:
    virtual ~QuitSignals() = default;

    // nullptr when the pipe or the handlers could not be set up, or another object is
    // alive; the program then simply keeps the system's default (immediate end).
    static std::unique_ptr<QuitSignals> create(std::function<void()> onQuitRequest);
};

} // namespace aurel
