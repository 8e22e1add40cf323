#pragma once

namespace aurel {

// A descriptor that one thread makes readable to wake another that waits on it together
// with its sockets (waitReadable). Closing a socket does not wake a poll on Linux, and
// its number may be handed to the next socket opened; a wake event makes ending a
// waiting thread immediate and free of that race.
//
// signal() may be called from any thread; clear() by the waiting side.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // False when the system gave no descriptor (out of descriptors).
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Readable from now until clear().
    void signal();
    void clear();

private:
    int fd_ = -1;
};

} // namespace aurel
