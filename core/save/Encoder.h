#pragma once

#include <memory>
#include <string>

namespace aurel {

// Writes interleaved 32-bit float frames to an audio file through FFmpeg's encoders and
// muxers. The encoder is the first candidate of the output extension's table that
// really encodes at the song's rate and layout (EncoderCandidates); the source file's
// container tags and cover picture travel into the output (SourceTags), and a lyric text
// can be embedded. The file itself is an EncoderOutput; a FLAC file gets its true sample
// count in the end (FlacHeaderRepair).
//
// One thread uses an encoder at a time (the save thread or a batch worker); encoders on
// different threads share nothing.
class Encoder {
public:
    virtual ~Encoder() = default;

    // Prepares `outPathUtf8` for `channels` channels of audio at `sampleRate` Hz.
    // `bitRate` in bit/s (0: the encoder's own choice). `sourcePathUtf8`, when not empty,
    // is the song the copy is made of: its tags and cover are copied. `lyrics`, when not
    // empty, is stored under the "lyrics" tag. False on any failure; the object then
    // holds no FFmpeg resources and no temporary file.
    virtual bool open(const std::string& outPathUtf8, int sampleRate, int channels, int bitRate,
                      const std::string& sourcePathUtf8, const std::string& lyrics) = 0;
    // Encodes `frames` interleaved frames of the channel count given to open.
    // Non-finite samples are written as silence.
    virtual bool writePcm(const float* samples, int frames) = 0;
    // Pads and encodes the last partial frame, drains the encoder, writes the trailer and
    // closes the file. False when the file may be incomplete.
    virtual bool finish() = 0;
    // After a writePcm or finish that failed: the system's reason (an errno value, ENOSPC
    // for a full disk) when the file refused a write; 0 when the failure was not the
    // file's (or nothing failed).
    virtual int writeError() const = 0;

    static std::unique_ptr<Encoder> create(const std::string& pathUtf8);
    // True when some candidate for the extension of `pathUtf8` encodes at all.
    static bool probePath(const std::string& pathUtf8);
};

} // namespace aurel
