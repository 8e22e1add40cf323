#pragma once

#include "core/audio/SourceFile.h"

#include <functional>
#include <memory>
#include <string>

namespace aurel {

// Receives decoded audio: frameCount frames of `channels` interleaved float samples.
// The pointer is valid only during the call.
using FrameCallback = std::function<void(const float* frames, int frameCount, int channels)>;
// The same, with where in the song the block starts, in seconds: the time by which
// decodeRange judges its length bound (the frame's time stamp, or where none is given,
// the start plus the frames delivered since the seek).
using TimedFrameCallback =
    std::function<void(const float* frames, int frameCount, int channels, double startSeconds)>;

// How a decodeRange call ended. Only EndOfFile means the song was read to its end.
enum class DecodeEnd {
    EndOfFile, // ran to the end of the file
    Stopped,   // stopped by the length bound or by the caller's stop check
    ReadError, // the file could not be read on (an I/O error), or the codec gave up
    // The file ended more than a second before the duration its header states: it was
    // cut short, or is shrinking while it is read. Judged only when the duration is the
    // container's own, not an estimate from the bit rate.
    EndedEarly,
    NotOpen, // not open, or no callback: nothing was decoded
};

// Decodes an audio file of any container and codec FFmpeg reads into interleaved
// 32-bit float frames at the file's own rate and channel layout (no resampling).
//
// One thread uses a decoder at a time; different threads use different decoders.
class Decoder {
public:
    virtual ~Decoder() = default;

    // Opens `pathUtf8` and prepares decoding; releases any earlier state first.
    virtual bool open(const std::string& pathUtf8) = 0;
    // Why the last open() failed; None after a successful one.
    virtual OpenFailure openFailure() const = 0;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Bits per second; 0 when not known.
    virtual int bitRate() const = 0;
    // Seconds; 0 when not known or not plausible.
    virtual double durationSeconds() const = 0;
    // True when what a read after a seek delivers does not depend on what this decoder
    // read before: codecs that carry nothing from one frame to the next (PCM, FLAC) in
    // containers that seek by position or by the frames' own time stamps (WAV, AIFF,
    // FLAC). Lossy decoders keep state across a seek (the MP3 and AAC decoders the
    // overlap of the last frame they decoded), so for them a longer read before a seek
    // changes what the seek delivers.
    virtual bool seeksIndependently() const = 0;
    // True when what a read after a seek delivers depends only on the last frame this
    // decoder decoded before it, so that decoding that frame again (after a seek a little
    // before it) leaves the decoder as the read that ended on it did: MP3 in MP3 files,
    // whose decoder keeps at most the last frame's overlap across a seek (the FFmpeg of
    // Debian 12 keeps nothing), in a container that lands a seek on the same frame however
    // much was read before. The AAC decoder keeps more: its reads after a seek differ.
    virtual bool seeksAfterLastFrameOnly() const = 0;
    // Decodes from startSeconds; lengthSeconds <= 0 means to the end.
    virtual DecodeEnd decodeRange(double startSeconds, double lengthSeconds,
                                  const FrameCallback& callback) = 0;
    // The same, but `shouldStop` is asked before every packet: when it returns true the
    // decoding ends at once (without the final drain) with Stopped. Lets a play thread
    // whose song was replaced stop reading instead of racing to the end.
    virtual DecodeEnd decodeRange(double startSeconds, double lengthSeconds, const FrameCallback& callback,
                                  const std::function<bool()>& shouldStop) = 0;
    // The same read, each block with its start. A caller that reads once for several
    // lengths from one start learns from it where a read of each length would have ended:
    // before the first block that starts after it.
    virtual DecodeEnd decodeRangeTimed(double startSeconds, double lengthSeconds,
                                       const TimedFrameCallback& callback) = 0;
    // Releases everything open() took, including the temporary copy. Safe when closed.
    virtual void close() = 0;

    static std::unique_ptr<Decoder> create();
};

namespace detail {

// The duration a decoder reports: the first positive of the stream's, the container's
// and size*8/bitRate, kept only when it lies in (0, 86400] s and, when size and bit rate
// are known, is at most three times size*8/bitRate. Otherwise 0.
double plausibleDuration(double streamSeconds, double containerSeconds, long long fileBytes,
                         long long bitRate);

} // namespace detail
} // namespace aurel
