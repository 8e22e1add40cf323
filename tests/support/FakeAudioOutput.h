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

struct FakeDeviceLog {
    std::mutex mutex;
    struct Stream {
        int rate = 0;
        int channels = 0;
        std::vector<float> samples; // interleaved, as written
        bool stopped = false;
        int writesAfterStop = 0;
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
