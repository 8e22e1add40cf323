#pragma once

#include "platform/audio/AudioOutput.h"

#include <memory>

namespace aurel {

// The sound output of this platform: a PulseAudio playback stream on the default sink,
// at the sink's own rate and channel count (PipeWire's pulse server serves it too).
std::unique_ptr<AudioOutput> createPlatformAudioOutput();

} // namespace aurel
