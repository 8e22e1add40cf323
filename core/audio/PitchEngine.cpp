/*
 * Wraps a SoundTouch processor behind the PitchEngine interface. configure() must succeed before
 * samples are accepted or returned; until then the sample calls do nothing. Blocks go in through
 * putSamples() and come out through receiveSamples() in amounts that need not match, so callers
 * loop until it returns false, and once more after flush().
 */
#include "core/audio/PitchEngine.h"

#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <exception>

namespace aurel {
namespace {

static_assert(PitchEngine::kMaxChannels < SOUNDTOUCH_MAX_CHANNELS);

class PitchEngineImpl final : public PitchEngine {
public:
    bool configure(int sampleRate, int channels) override
    {
        // Cleared first, so a refused format or an exception leaves the engine inert.
        configured_ = false;
        if (sampleRate < 1 || sampleRate > kMaxSampleRate || channels < 1 || channels > kMaxChannels)
            return false;
        try {
            processor_.clear();
            processor_.setSampleRate(unsigned(sampleRate));
            processor_.setChannels(unsigned(channels));
            // Undoes any earlier setPitch(), so a caller sets its ratio after configuring.
            processor_.setPitch(1.0);
            processor_.setTempo(1.0);
            processor_.setRate(1.0);
        } catch (const std::exception&) {
            return false;
        }
        sampleRate_ = sampleRate;
        channels_ = channels;
        configured_ = true;
        return true;
    }

    void setPitch(double ratio) override
    {
        // NaN needs the isfinite test, since it compares false with 0.
        if (!std::isfinite(ratio) || ratio <= 0)
            ratio = 1.0;
        processor_.setPitch(float(ratio));
    }

    void putSamples(const float* frames, int frameCount) override
    {
        if (!configured_ || !frames || frameCount < 1)
            return;
        processor_.putSamples(frames, unsigned(frameCount));
    }

    bool receiveSamples(float* buffer, int maxFrames, int& got) override
    {
        got = 0;
        if (!configured_ || !buffer || maxFrames < 1)
            return false;
        // Counted in frames: the buffer needs maxFrames times channels floats.
        got = int(processor_.receiveSamples(buffer, unsigned(maxFrames)));
        return got > 0;
    }

    void flush() override
    {
        if (configured_)
            processor_.flush();
    }

private:
    soundtouch::SoundTouch processor_;
    int sampleRate_ = 0;
    int channels_ = 0;
    bool configured_ = false;
};

} // namespace

std::unique_ptr<PitchEngine> PitchEngine::create()
{
    return std::make_unique<PitchEngineImpl>();
}

} // namespace aurel
