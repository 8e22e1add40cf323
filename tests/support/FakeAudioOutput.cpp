/*
 * Imitates a sound card by recording samples in a shared log and sleeping as long as a device with
 * a small buffer would block. start() adds a stream to the log; write() passes the hold, appends
 * samples and moves the clock on; drain() sleeps until everything is played. Time is derived, not
 * counted: a frame plays at began_ plus its index divided by rate and speed. The log's mutex
 * guards the samples, while WriteHold has its own.
 */
#include "tests/support/FakeAudioOutput.h"

#include <chrono>
#include <thread>

namespace aurel::test {
namespace {

class FakeAudioOutput final : public AudioOutput {
public:
    explicit FakeAudioOutput(std::shared_ptr<FakeDeviceLog> log) : log_(std::move(log)) {}

    bool start(int rate, int channels) override
    {
        // A refused start adds no stream to the log.
        if (log_->failStart)
            return false;
        stream_ = std::make_shared<FakeDeviceLog::Stream>();
        stream_->rate = rate;
        stream_->channels = channels;
        began_ = std::chrono::steady_clock::now();
        stream_->playedOutAt = began_;
        {
            std::lock_guard lock(log_->mutex);
            // Published only after rate and channels are set, so a test that finds the stream sees
            // them filled in.
            log_->streams.push_back(stream_);
        }
        playedFrames_ = 0;
        active_ = true;
        return true;
    }

    void write(const float* frames, int count) override
    {
        if (!stream_)
            return;
        // Comes before the log's mutex is taken, so a test can still read the log while a write is
        // held.
        log_->hold.pass();
        // A device left without samples (a pause) ran dry and plays on from now: it
        // does not take what it missed at once.
        const auto now = std::chrono::steady_clock::now();
        // For example, 48000 frames at 48000 Hz and speed 4 last 0.25 s.
        const auto written = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(double(playedFrames_) / stream_->rate / log_->speed));
        // If 1.0 s was written and 1.5 s have passed, began_ moves 0.5 s forward, and the next
        // frame is due now.
        if (began_ + written < now)
            began_ = now - written;
        {
            std::lock_guard lock(log_->mutex);
            if (!active_) {
                ++stream_->writesAfterStop;
                return;
            }
            // `count` is in frames, so the number of floats is count times channels.
            stream_->samples.insert(stream_->samples.end(), frames, frames + size_t(count) * size_t(stream_->channels));
            stream_->playedOutAt = began_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(double(playedFrames_ + count) /
                                                                              stream_->rate / log_->speed));
        }
        playedFrames_ += count;
        // Block like a 200 ms device buffer: return once the audio ahead of the clock
        // fits into it.
        const double aheadSeconds = double(playedFrames_) / stream_->rate / log_->speed - 0.2 / log_->speed;
        // With one second written at speed 1 this sleeps until began_ + 0.8 s, at speed 4 until
        // 0.2 s. A time already past returns at once, so the first 200 ms of audio do not block.
        std::this_thread::sleep_until(began_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(aheadSeconds)));
    }

    // Returns once the clock has played everything written.
    void drain() override
    {
        if (!stream_ || !active_)
            return;
        const double playedSeconds = double(playedFrames_) / stream_->rate / log_->speed;
        std::this_thread::sleep_until(began_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(playedSeconds)));
    }

    void stop() override
    {
        if (stream_) {
            // stream_ is kept after stopping, so that a late write can still be counted in
            // writesAfterStop.
            std::lock_guard lock(log_->mutex);
            stream_->stopped = true;
        }
        active_ = false;
    }

    bool isActive() const override { return active_; }

private:
    std::shared_ptr<FakeDeviceLog> log_;
    std::shared_ptr<FakeDeviceLog::Stream> stream_;
    // The moment frame 0 would have played had there been no gaps, so it can be later than the
    // real start.
    std::chrono::steady_clock::time_point began_;
    long long playedFrames_ = 0;
    bool active_ = false;
};

} // namespace

void WriteHold::arm()
{
    std::lock_guard lock(mutex_);
    armed_ = true;
}

bool WriteHold::waitUntilHeld(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a write that was already held is not missed.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return held_; });
}

void WriteHold::release()
{
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }
    changed_.notify_all();
}

void WriteHold::pass()
{
    std::unique_lock lock(mutex_);
    if (!armed_)
        return;
    held_ = true;
    // Test and writer wait on the same condition variable for different conditions, hence
    // notify_all on both sides.
    changed_.notify_all();
    changed_.wait(lock, [&] { return !armed_; });
    held_ = false;
}

std::function<std::unique_ptr<AudioOutput>()> fakeOutputFactory(std::shared_ptr<FakeDeviceLog> log)
{
    // Every device made here shares the log, so a second output appears as a further stream.
    return [log] { return std::make_unique<FakeAudioOutput>(log); };
}

} // namespace aurel::test
