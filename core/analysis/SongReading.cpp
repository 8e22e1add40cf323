/*
 * Reads a song through one decoder and keeps its beginning in memory, so that shorter reads can be
 * answered without decoding again. open must succeed first; readStart then fills the mono samples,
 * the interleaved ones if wanted, and a list of where each block began. startFrames and
 * takeWholeSong work from these buffers alone, also after close, while appendMonoWindow and
 * endAsAReadOf need the open decoder.
 */
#include "core/analysis/SongReading.h"

#include <algorithm>

namespace aurel::detail {

void appendMono(const float* block, long long frames, int channels, std::vector<float>& mono)
{
    const size_t at = mono.size();
    mono.resize(at + size_t(frames));
    // Taken after the resize, which may move the storage.
    float* out = mono.data() + at;
    if (channels == 1) {
        std::copy(block, block + frames, out);
        return;
    }
    if (channels == 2) {
        // monoOf's sum from 0, spelt out so that the loop runs without a call.
        for (long long i = 0; i < frames; ++i) {
            double sum = 0;
            sum += block[2 * i];
            sum += block[2 * i + 1];
            out[i] = float(sum / 2);
        }
        return;
    }
    for (long long i = 0; i < frames; ++i)
        out[i] = monoOf(block + size_t(i) * size_t(channels), channels);
}

SongReading::SongReading() = default;

SongReading::~SongReading()
{
    close();
}

bool SongReading::reopen()
{
    // Passes a copy because open takes a reference and assigns path_ from it. The start read is
    // dropped as well.
    return open(std::string(path_));
}

bool SongReading::open(const std::string& pathUtf8)
{
    close();
    clearStart();
    // Stored before the attempt, so reopen can retry a file that failed to open.
    path_ = pathUtf8;
    decoder_ = Decoder::create();
    if (!decoder_->open(pathUtf8)) {
        decoder_.reset();
        return false;
    }
    rate_ = decoder_->sampleRate();
    channels_ = decoder_->channels();
    duration_ = decoder_->durationSeconds();
    seeksIndependently_ = decoder_->seeksIndependently();
    lastFrameOnly_ = decoder_->seeksAfterLastFrameOnly();
    if (rate_ < 1 || channels_ < 1) {
        close();
        return false;
    }
    return true;
}

void SongReading::clearStart()
{
    // clear() keeps the capacity: the next song's read fills memory already mapped.
    startMono_.clear();
    startInterleaved_.clear();
    blocks_.clear();
    readSeconds_ = 0;
    startEnd_ = DecodeEnd::NotOpen;
}

void SongReading::readStart(double seconds, bool keepInterleaved)
{
    clearStart();
    readSeconds_ = seconds;
    if (!decoder_)
        return;
    // The buffers grow as the blocks come; a short song does not reserve the whole read.
    const double known = duration_ > 0 ? std::min(seconds, duration_ + 1) : seconds;
    const size_t expected = size_t(std::max(0.0, known) * rate_);
    startMono_.reserve(expected);
    if (keepInterleaved)
        startInterleaved_.reserve(expected * size_t(channels_));
    startEnd_ = decoder_->decodeRangeTimed(0, seconds, [&](const float* block, int frames, int channels, double startSeconds) {
        if (!block || frames <= 0 || channels != channels_)
            return;
        // Must come before appendMono, as it records the number of frames ahead of this block.
        blocks_.push_back({startSeconds, (long long)startMono_.size()});
        appendMono(block, frames, channels, startMono_);
        if (keepInterleaved)
            startInterleaved_.insert(startInterleaved_.end(), block, block + size_t(frames) * size_t(channels));
    });
}

DecodedSong SongReading::takeWholeSong(size_t maxSamples)
{
    DecodedSong song;
    const size_t frames = startMono_.size();
    // Only a read that reached the end of the file with its interleaved samples kept is a whole
    // song. Otherwise the result is empty and the start read stays as it was.
    if (startEnd_ != DecodeEnd::EndOfFile || blocks_.empty() || startInterleaved_.size() != frames * size_t(channels_)
        || startInterleaved_.size() > maxSamples)
        return song;
    song.rate = rate_;
    song.channels = channels_;
    // Each block ends where the next begins: counts of 0, 1152 and 2304 before three blocks, with
    // 3456 frames in all, give the ends 1152, 2304 and 3456.
    for (size_t i = 1; i < blocks_.size(); ++i)
        song.blockEnds.push_back(blocks_[i].framesBefore);
    song.blockEnds.push_back((long long)frames);
    song.interleaved = std::move(startInterleaved_);
    clearStart();
    return song;
}

long long SongReading::startFrames(double seconds) const
{
    // A read as long as the start read is the start read, with whatever its end
    // delivered.
    if (seconds >= readSeconds_)
        return (long long)startMono_.size();
    // Blocks count whole, including one that starts exactly at seconds. With blocks of 24000
    // frames every 0.5 s, 1.2 s gives 72000, the count before the block at 1.5 s.
    for (const Block& b : blocks_) {
        if (b.startSeconds > seconds)
            return b.framesBefore;
    }
    return (long long)startMono_.size();
}

void SongReading::endAsAReadOf(double seconds)
{
    if (!decoder_)
        return;
    // A second is at least 14 frames of any MP3 stream and more bytes than a frame's bit
    // reservoir (511) reaches back, so the last frame decodes whole.
    constexpr double kLeadSeconds = 1.0;
    // For 30 s this decodes from 29 to 30 s, for 0.4 s from 0; the samples are discarded, as only
    // the decoder's state afterwards matters.
    const double from = std::max(0.0, seconds - kLeadSeconds);
    decoder_->decodeRange(from, seconds - from, [](const float*, int, int) {});
}

long long SongReading::appendMonoWindow(double startSeconds, double lengthSeconds, long long quota,
                                        std::vector<float>& mono)
{
    if (!decoder_)
        return 0;
    long long taken = 0;
    decoder_->decodeRange(startSeconds, lengthSeconds, [&](const float* block, int frames, int channels) {
        if (!block || frames <= 0 || channels <= 0)
            return;
        // With a quota of 1000, two blocks of 600 frames give 600 and 400. Later blocks are still
        // decoded but add nothing.
        const long long take = std::min<long long>(quota - taken, frames);
        if (take > 0)
            appendMono(block, take, channels, mono);
        taken += std::max(0LL, take);
    });
    return taken;
}

void SongReading::close()
{
    if (decoder_)
        decoder_->close();
    decoder_.reset();
}

void SongReading::release()
{
    close();
    clearStart();
    startMono_ = {};
    startInterleaved_ = {};
    blocks_ = {};
    windows_ = {};
}

} // namespace aurel::detail
