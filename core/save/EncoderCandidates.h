#pragma once

// Candidate selection of the encoder: the table of encoders and containers for each
// output extension, and the trial that finds the first candidate that really encodes.

#include "platform/audio/FfmpegPtr.h"

#include <span>
#include <string>

namespace aurel {

// One encoder candidate for an output extension: the FFmpeg encoder name and the
// container (muxer) it is written into.
struct EncProbe {
    const char* encoder;
    const char* container;
};

// Samples in a frame of an encoder that reports no frame size of its own.
inline constexpr int kDefaultEncoderFrameSize = 1024;

// The settings a candidate is opened with.
struct CodecChoice {
    const AVCodec* codec = nullptr;
    const EncProbe* probe = nullptr;
    int rate = 0;
    int bitRate = 0;
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
};

// An encoder context with the choice's rate, layout, sample format, time base and bit
// rate, not yet opened; null when it cannot be made.
ff::CodecContextPtr makeCodecContext(const CodecChoice& choice, const AVChannelLayout& layout);

// The first candidate of `table` that encodes at `sourceRate` with `layout`, or an empty
// choice. `bitRate` in bit/s (0: the encoder's own); `sourceBits` steers the sample
// format (0 when unknown). Each trial opens the encoder and encodes a few silent frames
// in memory; no file is touched.
CodecChoice chooseCandidate(std::span<const EncProbe> table, int sourceRate, const AVChannelLayout& layout,
                            int bitRate, int sourceBits);

// The extension of an output path: from the last "." of its file name on, empty when
// the name has none.
std::string extensionOf(const std::string& path);

namespace detail {

// The candidate table for an extension (with its dot, any case); the WAV table for an
// unknown extension or none.
std::span<const EncProbe> pickProbes(const std::string& extension);

// The most channels a copy in the format of `extension` (with its dot, any case) can
// hold: 2 for MP3 and WMA, 8 (7.1) for FLAC, AAC, Vorbis and Opus, 0 for WAV and
// unknown extensions, which set no limit of their own. A wider source given to the
// encoder would end up in its last resort, a WAV file under the format's name.
int formatChannelLimit(const std::string& extension);

// The sample rate an encoder is opened at for a source of `sourceRate` Hz: the source's
// own when the encoder takes it, else the nearest rate it lists above, else its highest.
// `supportedRates` is FFmpeg's zero-terminated list, or null when the encoder lists none.
int pickEncoderRate(const int* supportedRates, int sourceRate);

} // namespace detail
} // namespace aurel
