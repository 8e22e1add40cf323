#pragma once

#include <functional>
#include <string>

namespace aurel {

// Whether the file at `pathUtf8` gives any sound through the decoder: it opens, and the
// first seconds decode into at least one frame. False for a file FFmpeg cannot read, a
// container without an audio stream, or one whose packets all fail to decode; such a
// file cannot be played. Reads at most the first kProbeSeconds of audio and stops at the
// first decoded block, or as soon as `stopRequested` (when given) says true, asked before
// every packet: the answer is then false and means nothing. Any thread; keeps no state.
// May block as long as opening and reading the file does.
bool hasDecodableAudio(const std::string& pathUtf8, const std::function<bool()>& stopRequested = {});

} // namespace aurel
