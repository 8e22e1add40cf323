#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

namespace aurel::detail {

// The songs waiting for a precise measurement, as the worker threads take them (the
// controller core owns the workers). Owns the queue (front first, each path once), the
// lists of songs still to be checked for whether they need measuring (a preload, checked
// by a worker so that the GUI thread reads no file) and the quit flag.
//
// Any thread may call every member except `close` (GUI thread, once). `take` runs the
// caller's rule for the front entry under the queue's lock; the rule may take the
// publisher's lock (never the other way round).
class PreciseQueue {
public:
    // Whether the front entry may be taken now: while a song plays, only that song.
    using MayTake = std::function<bool(const std::string& front)>;

    // Quits: the queue is dropped, nothing is queued or taken from now on, and the
    // waiting workers are woken (a measurement under way runs on).
    void close();

    // Puts a song at the front (moving it there when it is queued elsewhere) and wakes
    // a worker; nothing when it is the front already.
    void pushFront(const std::string& path);
    // Appends every song that is not queued yet, and wakes the workers when any was.
    void pushBack(const std::vector<std::string>& paths);
    // Hands a list of songs to a worker, which checks which of them need measuring and
    // appends those (pushBack). Lists are checked in the order they came, before any
    // measurement and also while a song plays.
    void pushToCheck(std::vector<std::string> paths);

    // A worker's next job: songs to check, or one song to measure.
    struct Job {
        std::vector<std::string> toCheck;
        std::string toMeasure; // empty for a check
    };
    // Waits for a list to check or an entry that `mayTake` allows and removes it; empty
    // at quit or once the worker is asked to `stop`. When there is nothing to take yet,
    // `beforeWaiting` (if any) runs once, outside the queue's lock, before the wait.
    std::optional<Job> take(const MayTake& mayTake, std::stop_token stop,
                            const std::function<void()>& beforeWaiting = {});
    // Playback started or stopped: the workers look at the front again.
    void wake() { cv_.notify_all(); }

    std::vector<std::string> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any cv_; // also woken by a worker's stop
    std::deque<std::string> queue_;
    std::unordered_set<std::string> queued_; // the same paths, for the duplicate check
    std::deque<std::vector<std::string>> toCheck_;
    bool quit_ = false;
};

} // namespace aurel::detail
