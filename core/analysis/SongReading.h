#pragma once

// One song opened for the measurements that read it (the file estimate's windows, the
// absolute reading of its start, the robust measurement's segments), so that no part of
// it is decoded more often than their results need. The reads that begin at the song's
// start on a fresh decoder are made as one read, as long as the longest of them; each
// then takes the part a read of its own would have delivered: every block before the
// first one that starts after its length, as Decoder::decodeRange ends a read. Windows
// elsewhere in the song are read after a seek; what a seek delivers can depend on what the
// decoder read before it (lossy decoders keep state from the last frame they decoded).
// A song that seeks independently of its reads needs nothing more; for one whose seeks
// depend only on the last frame decoded (MP3), endAsAReadOf decodes again the frame a
// shorter read would have ended on; for any other, a caller that must get what a shorter
// read would have left makes that read on its own and reopens the song for the long one.
//
// Owned by one thread at a time; the decoder closes with this object. An object may be
// opened for one song after the other (EstimationRoom): its buffers keep their capacity
// until release().

#include "core/audio/DecodedSong.h"
#include "core/audio/Decoder.h"

#include <memory>
#include <string>
#include <vector>

namespace aurel::detail {

class SongReading {
public:
    SongReading();
    ~SongReading();
    SongReading(const SongReading&) = delete;
    SongReading& operator=(const SongReading&) = delete;

    // Opens the song, as new (any song open before is closed and its reads dropped);
    // false when it cannot be opened or gives no rate or channels.
    bool open(const std::string& pathUtf8);
    // Opens the song again, as new (a fresh decoder, the start read dropped).
    bool reopen();
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // The decoder's duration; 0 when it does not know.
    double durationSeconds() const { return duration_; }
    // Decoder::seeksIndependently of the song: a window after a seek is the same however
    // long the start read before it was.
    bool seeksIndependently() const { return seeksIndependently_; }
    // Decoder::seeksAfterLastFrameOnly of the song.
    bool seeksAfterLastFrameOnly() const { return lastFrameOnly_; }

    // The one read from the song's start, `seconds` long (by decodeRange's rule), made
    // before any window elsewhere: each frame mixed to mono as the file estimation mixes
    // it (the mean of the channels), and with `keepInterleaved` also as it came.
    void readStart(double seconds, bool keepInterleaved);
    // Drops the start read.
    void clearStart();
    // Of the start read: the frames a read of `seconds` from the start delivers.
    long long startFrames(double seconds) const;
    const std::vector<float>& startMono() const { return startMono_; }
    // Empty unless readStart kept it.
    const std::vector<float>& startInterleaved() const { return startInterleaved_; }
    // The kept interleaved start read as the whole song, taken out of this object, when
    // that read went to the song's end (DecodeEnd::EndOfFile) and holds at most
    // `maxSamples` samples; else empty, and the start read stays.
    DecodedSong takeWholeSong(size_t maxSamples);

    // For a song that seeksAfterLastFrameOnly, after the start read: decodes again the
    // frame that a read of `seconds` from the start ends on (the first that starts after
    // it), after a seek a second before it, and drops what it delivers. The windows read
    // after seeks then deliver what they would after that shorter read.
    void endAsAReadOf(double seconds);

    // Decodes [startSeconds, startSeconds + lengthSeconds) after a seek and appends at
    // most `quota` frames to `mono`, mixed as above. Returns the frames appended.
    long long appendMonoWindow(double startSeconds, double lengthSeconds, long long quota, std::vector<float>& mono);

    // Room for the estimate's windows put one after the other (estimateSong), kept with
    // the reading like the start read's buffers. Nothing here reads or clears it.
    std::vector<float>& windowsRoom() { return windows_; }

    // Releases the decoder (the start read stays).
    void close();
    // Closes, drops the reads and gives every buffer's memory back.
    void release();

private:
    // Where each block of the start read began: its time and the frames before it.
    struct Block {
        double startSeconds;
        long long framesBefore;
    };

    std::string path_;
    std::unique_ptr<Decoder> decoder_;
    int rate_ = 0;
    int channels_ = 0;
    double duration_ = 0;
    bool seeksIndependently_ = false;
    bool lastFrameOnly_ = false;
    std::vector<float> startMono_;
    std::vector<float> startInterleaved_;
    std::vector<Block> blocks_;
    std::vector<float> windows_;
    double readSeconds_ = 0;
    DecodeEnd startEnd_ = DecodeEnd::NotOpen;
};

// A frame of `channels` interleaved samples mixed to mono as the file estimation does it:
// the sample itself for one channel, else the mean taken in double precision.
inline float monoOf(const float* frame, int channels)
{
    if (channels == 1)
        return frame[0];
    double sum = 0;
    for (int c = 0; c < channels; ++c)
        sum += frame[c];
    return float(sum / channels);
}

// Appends `frames` frames of `channels` interleaved samples to `mono`, each mixed as
// monoOf() mixes it.
void appendMono(const float* block, long long frames, int channels, std::vector<float>& mono);

} // namespace aurel::detail
