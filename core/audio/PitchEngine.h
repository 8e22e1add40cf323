#pragma once

#include <memory>

namespace aurel {

// Shifts the pitch of interleaved float audio by a ratio without changing its tempo.
// Driven by one thread; setPitch may be called between blocks and applies to the
// samples that follow.
class PitchEngine {
public:
    virtual ~PitchEngine() = default;

    // Sets rate and channels with pitch, tempo and rate 1. False for a format the
    // shifter cannot take (a rate below 1, or channels outside 1..16); callers treat
    // that like an undecodable file.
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
