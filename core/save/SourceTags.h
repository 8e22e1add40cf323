#pragma once

// What a saved copy takes from the song it is made of: the container's tags (without
// those that describe the old encoding), the bit depth, and the cover picture.

#include "platform/audio/FfmpegPtr.h"

#include <string>
#include <string_view>

namespace aurel {

struct SourceTags {
    int bits = 0;                    // bits per sample of the first audio stream; 0 when unknown
    ff::DictPtr metadata;            // the tags to write into the copy
    ff::ParametersPtr pictureParams; // the cover's codec parameters, with `picture`
    ff::PacketPtr picture;           // the cover picture; null when the song has none
};

// Reads `path` (UTF-8); everything empty when it is empty or cannot be opened.
SourceTags readSourceTags(const std::string& path);

// True when the container (FFmpeg's muxer name) carries a cover of this picture codec.
bool containerTakesPicture(std::string_view container, AVCodecID picture);

} // namespace aurel
