#pragma once

#include <memory>

namespace aurel {

// Shifts the pitch of interleaved float audio by a ratio without changing its tempo.
// Driven by one thread; setPitch may be called between blocks and applies to the
// samples that follow.
class PitchEngine {
public:
    virtual ~PitchEngine() = default;

    // The widest format the installed SoundTouch (2.3) really takes. It declares 16
    // channels, but its anti-alias filter asserts fewer than 16 and aborts the process;
    // above 192 kHz it throws. Wider or faster sources are adapted first (FormatAdapter).
    static constexpr int kMaxChannels = 15;
    static constexpr int kMaxSampleRate = 192000; // Hz

    // Sets rate and channels with pitch, tempo and rate 1. False for a format the
    // shifter cannot take (a rate outside 1..kMaxSampleRate, or channels outside
    // 1..kMaxChannels).
    virtual bool configure(int sampleRate, int channels) = 0;
    // Output frequency / input frequency. A ratio that is not finite or not above 0
    // leaves the pitch at 1.
    virtual void setPitch(double ratio) = 0;
    virtual void putSamples(const float* frames, int frameCount) = 0;
    // Takes at most maxFrames processed frames; true when got > 0.
    virtual bool receiveSamples(float* buffer, int maxFrames, int& got) = 0;
    // Pushes out what the shifter still holds at the end of the input.
    virtual void flush() = 0;

    static std::unique_ptr<PitchEngine> create();
};

} // namespace aurel
