#pragma once

#include <array>

namespace aurel {

// The formats a re-tuned copy is written in, by extension with its dot, in the order every
// format choice lists them (the player bar, the settings page, the conversion page). A
// copy in the source's own format keeps a source extension of this list and is written
// as kFallbackSaveFormat otherwise.
inline constexpr std::array<const char*, 8> kSaveFormats = {".wav", ".m4a", ".mp3",  ".flac",
                                                            ".ogg", ".aac", ".opus", ".wma"};
inline constexpr char kFallbackSaveFormat[] = ".wav";

// The format choice "the source's own format", as the choices show it and a save receives
// it (UTF-8).
inline constexpr char kSameFormatChoice[] = "同原格式";

} // namespace aurel
