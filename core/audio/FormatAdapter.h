#pragma once

#include "core/audio/Decoder.h"
#include "core/audio/PitchEngine.h"
#include "platform/audio/FfmpegPtr.h"

#include <memory>

namespace aurel {

// Brings decoded audio into the format the pitch engine takes, for the play thread and
// the save alike: a rate above PitchEngine::kMaxSampleRate is halved until it fits
// (352.8 kHz -> 176.4 kHz, 384 kHz -> 192 kHz: the rate family stays), and more
// channels than PitchEngine::kMaxChannels (or a narrower limit of the caller's, such as
// what the save's file format holds) are folded down to stereo. A source that fits
// passes unchanged, without a copy.
//
// Used by one thread (the play thread or the save's); the conversion buffer is reused
// across blocks and only grows.
class FormatAdapter {
public:
    // The rate and channel count the engine gets for a source; `widest`, when above 0
    // and below the engine's limit, is the most channels kept unfolded.
    static int engineRate(int sourceRate);
    static int engineChannels(int sourceChannels, int widest = PitchEngine::kMaxChannels);

    // Prepares the conversion from the source's format; false when a converter cannot
    // be made (then nothing is delivered).
    bool open(int sourceRate, int sourceChannels, int widest = PitchEngine::kMaxChannels);
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    int sourceChannels() const { return sourceChannels_; }
    // True when the source's channels are folded down.
    bool folds() const { return channels_ != sourceChannels_; }

    // Hands `frameCount` source frames to `sink` in the adapted format.
    void convert(const float* frames, int frameCount, const FrameCallback& sink);
    // At the end of the source: what the resampler still holds.
    void flush(const FrameCallback& sink);

private:
    void deliver(const float* frames, int frameCount, const FrameCallback& sink);

    ff::SwrPtr resampler_; // null when the source passes unchanged
    bool passes_ = false;  // open, and the engine takes the source as it is
    int sourceChannels_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    std::unique_ptr<float[]> buffer_;
    int bufferFrames_ = 0;
};

} // namespace aurel
