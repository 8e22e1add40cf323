#pragma once

#include <cstdint>
#include <string>

namespace aurel::detail {

// Writes `samples` as the total sample count into the STREAMINFO of the FLAC file at
// `path` (a name ending in ".flac", any case), keeping the rate, channel and bit-depth
// bits around it. The muxer leaves the count at 0 when it could not seek back, and
// players then show no length. Nothing happens for another name, a file that is not
// FLAC, or a count of 0 or beyond the field's 36 bits.
void repairFlacSampleCount(const std::string& path, int64_t samples);

} // namespace aurel::detail
