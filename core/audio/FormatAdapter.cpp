/*
 * Adapts decoded blocks to a rate and channel count within the pitch engine's limits. open() picks
 * the target format and decides whether blocks go to the sink untouched or through a resampler.
 * convert() follows that choice for each block, and flush() comes last, to fetch the tail the
 * resampler delays.
 */
#include "core/audio/FormatAdapter.h"

#include "core/audio/PitchEngine.h"
#include "platform/audio/FloatResampler.h"

#include <algorithm>

namespace aurel {
namespace {

constexpr int kFoldedChannels = 2; // a source wider than the engine is heard as stereo

} // namespace

int FormatAdapter::engineRate(int sourceRate)
{
    int rate = sourceRate;
    // Rounds up on odd rates: 705600 becomes 352800, then 176400.
    while (rate > PitchEngine::kMaxSampleRate)
        rate = (rate + 1) / 2;
    return rate;
}

int FormatAdapter::engineChannels(int sourceChannels, int widest)
{
    if (widest < 1 || widest > PitchEngine::kMaxChannels)
        widest = PitchEngine::kMaxChannels;
    // The inner minimum matters for a limit of 1, where stereo must become mono; 16 channels under
    // a limit of 15 become 2.
    return sourceChannels > widest ? std::min(kFoldedChannels, widest) : sourceChannels;
}

bool FormatAdapter::open(int sourceRate, int sourceChannels, int widest)
{
    resampler_.reset();
    buffer_.reset();
    bufferFrames_ = 0;
    sourceChannels_ = sourceChannels;
    rate_ = engineRate(sourceRate);
    channels_ = engineChannels(sourceChannels, widest);
    passes_ = false;
    if (sourceRate < 1 || sourceChannels < 1)
        return false;
    if (rate_ == sourceRate && channels_ == sourceChannels) {
        passes_ = true;
        return true;
    }
    resampler_ = ff::makeFloatResampler(sourceRate, sourceChannels, rate_, channels_);
    return resampler_ != nullptr;
}

void FormatAdapter::deliver(const float* frames, int frameCount, const FrameCallback& sink)
{
    // An upper bound that counts samples still buffered inside the resampler, so one swr_convert
    // call has room for everything.
    const int capacity = swr_get_out_samples(resampler_.get(), frameCount);
    if (capacity < 1)
        return;
    if (capacity > bufferFrames_) {
        buffer_ = std::make_unique<float[]>(size_t(capacity) * size_t(channels_));
        bufferFrames_ = capacity;
    }
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer_.get())};
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(frames)};
    // A null input tells swr_convert to drain its delayed samples.
    const int got = swr_convert(resampler_.get(), out, bufferFrames_, frames ? in : nullptr, frameCount);
    if (got > 0)
        sink(buffer_.get(), got, channels_);
}

void FormatAdapter::convert(const float* frames, int frameCount, const FrameCallback& sink)
{
    if (!frames || frameCount < 1)
        return;
    if (passes_)
        sink(frames, frameCount, channels_);
    else if (resampler_)
        deliver(frames, frameCount, sink);
}

void FormatAdapter::flush(const FrameCallback& sink)
{
    if (resampler_)
        deliver(nullptr, 0, sink);
}

} // namespace aurel
