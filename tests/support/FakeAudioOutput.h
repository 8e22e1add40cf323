#pragma once

// An audio device for engine tests: it records what is written and paces writes by a
// steady clock (optionally faster than real time), as a sound card would.

#include "platform/audio/AudioOutput.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace aurel::test {

// A flag the play thread sets and a test reads at any time; a copy reads it.
class SharedFlag {
public:
    SharedFlag() = default;
    SharedFlag(const SharedFlag& other) : value_(other.value_.load()) {}
    SharedFlag& operator=(bool value)
    {
        value_ = value;
        return *this;
    }
    operator bool() const { return value_.load(); }

private:
    std::atomic<bool> value_{false};
};

// Holds the play thread inside a write, as a device that stalls would: the play thread
// then holds what it holds while it writes (its pause lock). The test arms it and
// releases it; the device's write passes it first. Any thread.
class WriteHold {
public:
    // The next write, and every one after it, waits until `release`.
    void arm();
    // True once a write is waiting here; false after `timeoutMs`.
    bool waitUntilHeld(int timeoutMs = 10000);
    // Lets the waiting write and every later one go on.
    void release();
    // The device's side: returns at once unless armed.
    void pass();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
};

struct FakeDeviceLog {
    std::mutex mutex;
    // Written by the play thread; `samples` and `playedOutAt` under `mutex`. A test may
    // read `stopped` and `writesAfterStop` at any time, and `samples` once `stopped` is
    // set (or under the mutex).
    struct Stream {
        int rate = 0;
        int channels = 0;
        std::vector<float> samples; // interleaved, as written
        SharedFlag stopped;
        std::atomic<int> writesAfterStop{0};
        // When the device's clock has played everything written so far: a play thread
        // that goes on writing keeps it ahead of the clock.
        std::chrono::steady_clock::time_point playedOutAt;
    };
    std::vector<std::shared_ptr<Stream>> streams; // one per started output
    std::atomic<bool> failStart{false};
    double speed = 1.0; // 4.0 plays four times faster than real time
    WriteHold hold;

    std::shared_ptr<Stream> stream(size_t i)
    {
        std::lock_guard lock(mutex);
        return i < streams.size() ? streams[i] : nullptr;
    }
    size_t streamCount()
    {
        std::lock_guard lock(mutex);
        return streams.size();
    }
    // Stream `i` has played everything it was given and runs dry: nothing was written
    // to it for longer than its buffer lasts, as when its song is paused.
    bool ranDry(size_t i)
    {
        std::lock_guard lock(mutex);
        return i < streams.size() && std::chrono::steady_clock::now() >= streams[i]->playedOutAt;
    }
};

// A factory for the controller's play threads, writing into `log`.
std::function<std::unique_ptr<AudioOutput>()> fakeOutputFactory(std::shared_ptr<FakeDeviceLog> log);

} // namespace aurel::test
