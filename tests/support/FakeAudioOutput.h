#pragma once

// An audio device for engine tests: it records what is written and paces writes by a
// steady clock (optionally faster than real time), as a sound card would.

#include "core/audio/AudioOutput.h"

#include <atomic>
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

struct FakeDeviceLog {
    std::mutex mutex;
    // Written by the play thread; `samples` under `mutex`. A test may read `stopped`
    // and `writesAfterStop` at any time, and `samples` once `stopped` is set (or under
    // the mutex).
    struct Stream {
        int rate = 0;
        int channels = 0;
        std::vector<float> samples; // interleaved, as written
        SharedFlag stopped;
        std::atomic<int> writesAfterStop{0};
    };
    std::vector<std::shared_ptr<Stream>> streams; // one per started output
    std::atomic<bool> failStart{false};
    double speed = 1.0; // 4.0 plays four times faster than real time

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
};

// A factory for the controller's play threads, writing into `log`.
std::function<std::unique_ptr<AudioOutput>()> fakeOutputFactory(std::shared_ptr<FakeDeviceLog> log);

} // namespace aurel::test
