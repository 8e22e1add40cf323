#include "platform/audio/PlatformAudioOutput.h"

#include "platform/audio/FfmpegPtr.h"
#include "platform/audio/FloatResampler.h"
#include "platform/audio/PulsePtr.h"

#include <chrono>
#include <thread>
#include <vector>

namespace aurel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kConnectTimeout = std::chrono::seconds(3);  // no server answering
constexpr auto kStallTimeout = std::chrono::seconds(2);    // write without progress
constexpr auto kPollStep = std::chrono::milliseconds(5);   // wait step while full
constexpr pa_usec_t kTargetLatencyUsec = 200 * 1000;       // device buffer, 200 ms
// The device buffer and the sink's own latency, with room to spare; a server that takes
// longer than this to play out the buffer has stalled.
constexpr auto kDrainTimeout = std::chrono::seconds(1);

// A PulseAudio playback stream driven by a threaded main loop. The main loop's own
// thread runs the callbacks; every call into the context or the stream from the play
// thread holds the main loop lock, and the play thread never waits while holding it.
class PulseAudioOutput final : public AudioOutput {
public:
    ~PulseAudioOutput() override { stop(); }

    bool start(int sampleRate, int channels) override;
    void write(const float* frames, int frameCount) override;
    void drain() override;
    void stop() override;
    bool isActive() const override { return active_; }

private:
    // Runs with the main loop locked; polls `done` until it holds or the deadline passes,
    // releasing the lock while it sleeps so the main loop thread can make progress.
    template <class Done>
    bool waitLocked(Done done, Clock::duration timeout);
    bool connectContext();
    bool querySink(pa_sample_spec& spec);
    bool connectStream(const pa_sample_spec& spec);

    // Released by stop(): the stream and the context under the main loop lock, then the
    // loop itself.
    pulse::MainloopPtr loop_;
    pulse::ContextPtr context_;
    pulse::StreamPtr stream_;
    ff::SwrPtr resampler_;
    int deviceRate_ = 0;
    int deviceChannels_ = 0;
    std::vector<float> converted_; // reused across writes
    bool active_ = false;
};

template <class Done>
bool PulseAudioOutput::waitLocked(Done done, Clock::duration timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        pa_threaded_mainloop_unlock(loop_.get());
        std::this_thread::sleep_for(kPollStep);
        pa_threaded_mainloop_lock(loop_.get());
    }
    return true;
}

bool PulseAudioOutput::connectContext()
{
    context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), "AurelPlayer"));
    if (!context_)
        return false;
    // Never start a sound server of our own: with none running, playing fails visibly.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    bool ready = false;
    waitLocked([&] {
        const pa_context_state_t s = pa_context_get_state(context_.get());
        ready = (s == PA_CONTEXT_READY);
        return ready || !PA_CONTEXT_IS_GOOD(s);
    }, kConnectTimeout);
    return ready;
}

bool PulseAudioOutput::querySink(pa_sample_spec& spec)
{
    struct Query {
        bool found = false;
        pa_sample_spec spec{};
    } query;
    auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* q = static_cast<Query*>(user);
        if (eol == 0 && info) {
            q->found = true;
            q->spec = info->sample_spec;
        }
    };
    const pulse::OperationPtr op(pa_context_get_sink_info_by_name(context_.get(), "@DEFAULT_SINK@", onSink, &query));
    if (!op)
        return false;
    const bool finished = waitLocked([&] { return pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING; },
                                     kConnectTimeout);
    if (!finished)
        pa_operation_cancel(op.get()); // `query` lives on this stack: no late callback
    if (!finished || !query.found || query.spec.rate < 1 || query.spec.channels < 1)
        return false;
    spec = query.spec;
    return true;
}

bool PulseAudioOutput::connectStream(const pa_sample_spec& spec)
{
    pa_channel_map map;
    if (!pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX))
        return false;
    stream_.reset(pa_stream_new(context_.get(), "AurelPlayer playback", &spec, &map));
    if (!stream_)
        return false;
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatencyUsec, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_.get(), nullptr, &attr, flags, nullptr, nullptr) < 0)
        return false;
    bool ready = false;
    waitLocked([&] {
        const pa_stream_state_t s = pa_stream_get_state(stream_.get());
        ready = (s == PA_STREAM_READY);
        return ready || !PA_STREAM_IS_GOOD(s);
    }, kConnectTimeout);
    return ready;
}

bool PulseAudioOutput::start(int sampleRate, int channels)
{
    stop();
    if (sampleRate < 1 || channels < 1)
        return false;
    loop_.reset(pa_threaded_mainloop_new());
    if (!loop_ || pa_threaded_mainloop_start(loop_.get()) < 0)
        return false;

    pa_threaded_mainloop_lock(loop_.get());
    pa_sample_spec spec{};
    bool ok = connectContext() && querySink(spec);
    if (ok) {
        spec.format = PA_SAMPLE_FLOAT32NE;
        ok = connectStream(spec);
    }
    pa_threaded_mainloop_unlock(loop_.get());
    if (!ok)
        return false; // what was acquired is released by the next stop()

    // Any channel count the source has is mapped onto the device's, also those
    // without a standard layout.
    resampler_ = ff::makeFloatResampler(sampleRate, channels, int(spec.rate), int(spec.channels));
    if (!resampler_)
        return false;

    deviceRate_ = int(spec.rate);
    deviceChannels_ = int(spec.channels);
    active_ = true;
    return true;
}

void PulseAudioOutput::write(const float* frames, int frameCount)
{
    if (!active_ || !resampler_ || !stream_ || !frames || frameCount < 1)
        return;
    const int capacity = swr_get_out_samples(resampler_.get(), frameCount);
    if (capacity < 1)
        return;
    converted_.resize(size_t(capacity) * size_t(deviceChannels_));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted_.data())};
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(frames)};
    const int got = swr_convert(resampler_.get(), out, capacity, in, frameCount);
    if (got < 1)
        return;

    const size_t frameBytes = size_t(deviceChannels_) * sizeof(float);
    const auto* data = reinterpret_cast<const uint8_t*>(converted_.data());
    size_t remaining = size_t(got) * frameBytes;

    pa_threaded_mainloop_lock(loop_.get());
    auto lastProgress = Clock::now();
    while (remaining > 0) {
        if (pa_stream_get_state(stream_.get()) != PA_STREAM_READY)
            break; // the stream or the server failed: the rest is lost
        size_t room = pa_stream_writable_size(stream_.get());
        if (room == size_t(-1))
            break;
        room -= room % frameBytes;
        if (room == 0) {
            if (Clock::now() - lastProgress > kStallTimeout)
                break; // a stalled server must not hold the play thread forever
            pa_threaded_mainloop_unlock(loop_.get());
            std::this_thread::sleep_for(kPollStep);
            pa_threaded_mainloop_lock(loop_.get());
            continue;
        }
        const size_t chunk = remaining < room ? remaining : room;
        if (pa_stream_write(stream_.get(), data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        data += chunk;
        remaining -= chunk;
        lastProgress = Clock::now();
    }
    pa_threaded_mainloop_unlock(loop_.get());
}

void PulseAudioOutput::drain()
{
    if (!active_ || !stream_)
        return;
    pa_threaded_mainloop_lock(loop_.get());
    if (pa_stream_get_state(stream_.get()) == PA_STREAM_READY) {
        // The operation ends once the server has played everything written so far.
        if (pa_operation* op = pa_stream_drain(stream_.get(), nullptr, nullptr)) {
            const bool finished = waitLocked([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                                             kDrainTimeout);
            if (!finished)
                pa_operation_cancel(op);
            pa_operation_unref(op);
        }
    }
    pa_threaded_mainloop_unlock(loop_.get());
}

void PulseAudioOutput::stop()
{
    active_ = false;
    if (loop_) {
        pa_threaded_mainloop_lock(loop_.get());
        stream_.reset();
        context_.reset();
        pa_threaded_mainloop_unlock(loop_.get());
        loop_.reset();
    }
    resampler_.reset();
    deviceRate_ = 0;
    deviceChannels_ = 0;
}

} // namespace

std::unique_ptr<AudioOutput> createPlatformAudioOutput()
{
    return std::make_unique<PulseAudioOutput>();
}

} // namespace aurel
