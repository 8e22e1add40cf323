#pragma once

namespace aurel {

// The sound device sink of a play thread. All calls on one output come from the one
// thread that owns it.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Opens the default device for a source of this rate and channel count; true when
    // playing can begin. Fails within a few seconds when no sound server answers.
    virtual bool start(int sampleRate, int channels) = 0;
    // Converts the frames to the device format and queues them, blocking while the
    // device buffer is full; this is what paces playback. Returns early when the device
    // fails or makes no progress for about two seconds (the samples are then lost).
    // Does nothing when not started.
    virtual void write(const float* frames, int frameCount) = 0;
    // Blocks until what was written has been played, but never much longer than the
    // device buffer lasts (about a second at most, even when the device stalls). Does
    // nothing when not started. The play thread calls it at the natural end of a song,
    // so that its last fraction of a second is heard before the next song starts.
    virtual void drain() = 0;
    // Releases everything start() took, without draining. Safe at any time, and twice.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

} // namespace aurel
