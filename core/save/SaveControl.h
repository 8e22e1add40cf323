#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace aurel {

// Lets the owner of running saves end them when the program quits: the player's save
// threads and a batch conversion each share one with the saves they start
// (SavePipeline::save takes it). A cancelled save stops at its next check (between its
// steps, at every decoded block) and removes its temporary file; quitting waits a
// bounded time for that and then removes the temporary files of the saves that have
// not got there, so no partial copy stays in the output folder whatever the save was
// doing.
//
// Any thread. `mutex_` guards `running_` and `temporaries_`; the flag is read without it.
class SaveControl {
public:
    // Running saves and every later one stop at their next check.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    // Cancels, waits until no save runs or `wait` has passed, then removes the temporary
    // file of every save still running. True when every save had ended in time.
    bool cancelAndWait(std::chrono::milliseconds wait);

    // --- the save pipeline's side ---
    // A save begins; false (and nothing counted) when cancelled already.
    bool begin();
    // The save that began has ended; its temporary file is no longer its own concern.
    void end();
    // Unless cancelled, runs `create` (which makes the save's temporary file and returns
    // its path, empty when it could not) while no quit can remove temporary files, and
    // holds the path from then on, until released. False when cancelled (`create` did
    // not run).
    bool createTemporary(const std::function<std::string()>& create);
    void releaseTemporary(const std::string& path);
    // Runs `step` unless cancelled, while no quit can remove temporary files: the step
    // that opens the temporary file or renames it into place. False when cancelled (the
    // step did not run).
    bool unlessCancelled(const std::function<void()>& step);

private:
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;
    std::set<std::string> temporaries_;
};

// The one save a SaveControl counts, for the length of a scope: begins on construction
// (check `started`), ends on destruction.
class SaveTicket {
public:
    explicit SaveTicket(SaveControl* control) : control_(control), started_(!control || control->begin()) {}
    ~SaveTicket()
    {
        if (control_ && started_)
            control_->end();
    }
    SaveTicket(const SaveTicket&) = delete;
    SaveTicket& operator=(const SaveTicket&) = delete;

    bool started() const { return started_; }

private:
    SaveControl* control_;
    bool started_;
};

} // namespace aurel
