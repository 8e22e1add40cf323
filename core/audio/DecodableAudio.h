#pragma once

#include <string>

namespace aurel {

// Whether the file at `pathUtf8` gives any sound through the decoder: it opens, and the
// first seconds decode into at least one frame. False for a file FFmpeg cannot read, a
// container without an audio stream, or one whose packets all fail to decode; such a
// file cannot be played. Reads at most the first kProbeSeconds of audio and stops at the
// first decoded block. Any thread; keeps no state.
bool hasDecodableAudio(const std::string& pathUtf8);

} // namespace aurel
