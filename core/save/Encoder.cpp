#include "core/save/Encoder.h"

#include "core/audio/Decoder.h"
#include "core/audio/FfmpegInput.h"
#include "core/audio/FfmpegPtr.h"
#include "core/files/DescriptorIo.h"
#include "core/files/TemporaryFile.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace aurel {
namespace {

namespace fs = std::filesystem;

constexpr EncProbe kProbesM4A[] = {{"aac", "mp4"},  {"libmp3lame", "mp3"}, {"mp3", "mp3"},
                                   {"flac", "flac"}, {"pcm_s16le", "wav"},  {"alac", "mp4"}};
constexpr EncProbe kProbesMP3[] = {{"libmp3lame", "mp3"}, {"mp3", "mp3"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesFLAC[] = {{"flac", "flac"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesOGG[] = {{"libvorbis", "ogg"}, {"vorbis", "ogg"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesOPUS[] = {{"libopus", "ogg"}, {"opus", "ogg"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesWMA[] = {{"wmav2", "asf"}, {"wma", "asf"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesWAV[] = {{"pcm_s16le", "wav"}};

// Tags of the source that describe its old encoding or container, not the song.
constexpr const char* kMetaBlocked[] = {"encoder",       "major_brand", "minor_version",
                                        "compatible_brands", "creation_time", "handler_name",
                                        "vendor_id",     "duration",    "duration_ts", "TBSC"};

constexpr int kDefaultFrameSize = 1024;    // samples, for encoders that report none
constexpr int kDefaultBitRate = 320000;    // bit/s, until open replaces it
constexpr int kProbeRate = 44100;          // Hz, the rate probePath tries
constexpr int kProbeBitRate = 192000;      // bit/s, the bit rate probePath tries
constexpr int kProbeFrames = 3;            // silent frames a trial encodes
constexpr int kPacketDurationFallback = 1024;
constexpr int kPictureTimeBase = 90000;
constexpr int kHighestCommonRate = 48000;  // Hz; encoders without a rate list refuse more
constexpr int kIoBufferBytes = 1 << 16;
constexpr int64_t kFlacMaxSamples = (int64_t(1) << 36) - 1; // the STREAMINFO field's width

// Standard bit rates (bit/s) an encoder is retried at, in order, when it refuses the one
// asked for: libvorbis refuses 320 kbit/s for mono and anything above about 100 kbit/s
// per channel at 22.05 kHz. Only rates below the requested one are tried.
constexpr int kBitRateLadder[] = {256000, 192000, 160000, 128000, 96000, 64000, 48000, 32000};

// The containers that carry a cover picture, and the picture codecs each takes. WAV takes
// one stream only and Ogg refuses picture streams; writing one there fails the header.
bool containerTakesPicture(std::string_view container, AVCodecID picture)
{
    const bool still = picture == AV_CODEC_ID_MJPEG || picture == AV_CODEC_ID_PNG
        || picture == AV_CODEC_ID_BMP;
    if (container == "mp4")
        return still;
    if (container == "mp3" || container == "flac" || container == "asf")
        return still || picture == AV_CODEC_ID_GIF || picture == AV_CODEC_ID_TIFF
            || picture == AV_CODEC_ID_WEBP;
    return false;
}

fs::path fsPath(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

using DictPtr = std::unique_ptr<AVDictionary, ff::DictFreer>;

struct OutputFormatFreer {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFreer>;

struct ParametersFreer {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFreer>;

struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFreer>;

AVSampleFormat pickSampleFormat(const AVCodec* codec, int sourceBits)
{
    if (!codec->sample_fmts)
        return AV_SAMPLE_FMT_S16;
    if (sourceBits <= 16)
        return codec->sample_fmts[0];
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S32)
            return AV_SAMPLE_FMT_S32;
    return codec->sample_fmts[0];
}

// Rates to try an encoder at, in order. An encoder without a rate list is tried at the
// source's rate and, for a rate above 48 kHz, at 48 kHz (WMA and Vorbis refuse 88.2 and
// 96 kHz without saying so in advance).
std::vector<int> rateCandidates(const AVCodec* codec, int sourceRate)
{
    std::vector<int> rates{detail::pickEncoderRate(codec->supported_samplerates, sourceRate)};
    if (!codec->supported_samplerates && sourceRate > kHighestCommonRate)
        rates.push_back(kHighestCommonRate);
    return rates;
}

std::vector<int> bitRateCandidates(int requested)
{
    std::vector<int> rates{requested};
    if (requested > 0)
        for (int r : kBitRateLadder)
            if (r < requested)
                rates.push_back(r);
    return rates;
}

// The settings a candidate is opened with.
struct CodecChoice {
    const AVCodec* codec = nullptr;
    const EncProbe* probe = nullptr;
    int rate = 0;
    int bitRate = 0;
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
};

ff::CodecContextPtr makeCodecContext(const CodecChoice& c, const AVChannelLayout& layout)
{
    ff::CodecContextPtr ctx(avcodec_alloc_context3(c.codec));
    if (!ctx)
        return nullptr;
    ctx->sample_rate = c.rate;
    if (av_channel_layout_copy(&ctx->ch_layout, &layout) < 0)
        return nullptr;
    ctx->sample_fmt = c.format;
    ctx->time_base = AVRational{1, c.rate};
    ctx->bit_rate = c.bitRate;
    return ctx;
}

// Opens the candidate and encodes a few silent frames; true when a packet with data
// comes out. Encoders that open but cannot encode (or exist only as names) fail here,
// before any file is touched.
bool trialEncode(const CodecChoice& c, const AVChannelLayout& layout)
{
    ff::CodecContextPtr ctx = makeCodecContext(c, layout);
    if (!ctx || avcodec_open2(ctx.get(), c.codec, nullptr) < 0)
        return false;
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : kDefaultFrameSize;
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;
    bool gotPacket = false;
    auto collect = [&] {
        while (avcodec_receive_packet(ctx.get(), packet.get()) >= 0) {
            if (packet->size > 0)
                gotPacket = true;
            av_packet_unref(packet.get());
        }
    };
    for (int i = 0; i < kProbeFrames; ++i) {
        ff::FramePtr frame(av_frame_alloc());
        if (!frame)
            return false;
        frame->format = ctx->sample_fmt;
        frame->nb_samples = frameSize;
        frame->sample_rate = ctx->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0
            || av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        av_samples_set_silence(frame->extended_data, 0, frameSize, ctx->ch_layout.nb_channels,
                               ctx->sample_fmt);
        frame->pts = int64_t(i) * frameSize;
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0)
            break;
        collect();
    }
    if (avcodec_send_frame(ctx.get(), nullptr) >= 0)
        collect();
    return gotPacket;
}

// The first candidate of `table` that encodes at `sourceRate` with `layout`, or an empty
// choice. `sourceBits` steers the sample format (0 when unknown).
CodecChoice chooseCandidate(std::span<const EncProbe> table, int sourceRate, const AVChannelLayout& layout,
                            int bitRate, int sourceBits)
{
    for (const EncProbe& probe : table) {
        const AVCodec* codec = avcodec_find_encoder_by_name(probe.encoder);
        if (!codec)
            continue;
        for (int rate : rateCandidates(codec, sourceRate)) {
            for (int bits : bitRateCandidates(bitRate)) {
                CodecChoice c{codec, &probe, rate, bits, pickSampleFormat(codec, sourceBits)};
                if (trialEncode(c, layout))
                    return c;
            }
        }
    }
    return {};
}

std::string extensionOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}

bool endsWithFlac(const std::string& path)
{
    if (path.size() < 6)
        return false;
    std::string tail = path.substr(path.size() - 5);
    for (char& ch : tail)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".flac";
}

// The bytes the muxer writes: either a file FFmpeg opens by its name, or the fall-back
// file that we created exclusively and hand to FFmpeg by its descriptor.
class OutputIo {
public:
    OutputIo() = default;
    OutputIo(const OutputIo&) = delete;
    OutputIo& operator=(const OutputIo&) = delete;
    ~OutputIo() { close(); }

    // Opens `path` for writing through FFmpeg's file protocol only: a name that reads
    // like another protocol ("name:rest") fails here and goes the fall-back way.
    bool openPath(const std::string& path)
    {
        close();
        AVDictionary* options = ff::localFileOptions();
        const int rc = avio_open2(&io_, path.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        if (rc < 0) {
            io_ = nullptr;
            return false;
        }
        return true;
    }

    // Takes ownership of `fd`, a file open for reading and writing (the FLAC and MP4
    // muxers seek back to complete their headers).
    bool openDescriptor(int fd)
    {
        close();
        fd_ = fd;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (!buffer) {
            close();
            return false;
        }
        io_ = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &OutputIo::writeCallback,
                                 &OutputIo::seekCallback);
        if (!io_) {
            av_free(buffer);
            close();
            return false;
        }
        return true;
    }

    AVIOContext* context() const { return io_; }

    // Flushes and closes; true when every byte reached the file.
    bool close()
    {
        bool ok = true;
        if (io_) {
            if (fd_ >= 0) {
                avio_flush(io_);
                ok = io_->error == 0;
                av_freep(&io_->buffer);
                avio_context_free(&io_);
            } else {
                ok = io_->error == 0;
                ok = avio_closep(&io_) >= 0 && ok;
            }
            io_ = nullptr;
        }
        if (fd_ >= 0) {
            ok = ::close(fd_) == 0 && ok;
            fd_ = -1;
        }
        return ok;
    }

private:
    static int writeCallback(void* opaque, uint8_t* data, int size)
    {
        const int fd = static_cast<OutputIo*>(opaque)->fd_;
        if (size < 0 || !fdio::writeAll(fd, data, size_t(size)))
            return AVERROR(errno ? errno : EIO);
        return size;
    }

    static int64_t seekCallback(void* opaque, int64_t offset, int whence)
    {
        const int fd = static_cast<OutputIo*>(opaque)->fd_;
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    AVIOContext* io_ = nullptr;
    int fd_ = -1;
};

// The fall-back file for `outputPath`: a new private temporary file, keyed by the path
// and the steady clock so that every save gets a name of its own.
TemporaryFile createFallbackFile(const std::string& outputPath)
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return TemporaryFile::create("aurele_", outputPath + std::to_string(ticks),
                                 detail::temporaryExtension(extensionOf(outputPath)));
}

void removeFile(const std::string& path)
{
    if (path.empty())
        return;
    std::error_code ec;
    fs::remove(fsPath(path), ec);
}

// Writes the true total sample count into a FLAC file's STREAMINFO; the muxer leaves it
// at 0 when it could not seek back, and players then show no length.
void repairFlacSampleCount(const std::string& path, int64_t samples)
{
    if (!endsWithFlac(path) || samples <= 0 || samples > kFlacMaxSamples)
        return;
    std::fstream file(fsPath(path), std::ios::in | std::ios::out | std::ios::binary);
    if (!file)
        return;
    char magic[4] = {};
    if (!file.read(magic, 4) || std::memcmp(magic, "fLaC", 4) != 0)
        return;
    constexpr std::streamoff kStreamInfoOffset = 8;
    unsigned char info[34] = {};
    file.seekg(kStreamInfoOffset);
    if (!file.read(reinterpret_cast<char*>(info), sizeof info))
        return;
    // Bytes 10..17 of STREAMINFO: 20 bits rate, 3 bits channels, 5 bits depth, then the
    // 36-bit total. Only the total changes.
    uint64_t packed = 0;
    for (int i = 10; i < 18; ++i)
        packed = (packed << 8) | info[i];
    packed = (packed & ~uint64_t(kFlacMaxSamples)) | uint64_t(samples);
    for (int i = 17; i >= 10; --i) {
        info[i] = static_cast<unsigned char>(packed & 0xff);
        packed >>= 8;
    }
    file.seekp(kStreamInfoOffset);
    file.write(reinterpret_cast<const char*>(info), sizeof info);
    file.flush();
}

// What open takes from the source song.
struct SourceInfo {
    int bits = 0;
    DictPtr metadata;
    ParametersPtr pictureParams;
    ff::PacketPtr picture;
};

int sourceBitDepth(const AVCodecParameters* p)
{
    if (p->bits_per_raw_sample > 0)
        return p->bits_per_raw_sample;
    switch (AVSampleFormat(p->format)) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        return 16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        return 32;
    default:
        return 0;
    }
}

SourceInfo readSource(const std::string& path)
{
    SourceInfo info;
    if (path.empty())
        return info;
    ff::InputFormatPtr input = ff::openLocalInput(path);
    if (!input || avformat_find_stream_info(input.get(), nullptr) < 0)
        return info;

    const AVStream* audio = nullptr;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = input->streams[i];
            break;
        }
    }
    if (audio)
        info.bits = sourceBitDepth(audio->codecpar);

    // Ogg and Opus keep their tags on the audio stream, not on the container: without
    // this a saved copy of such a song would lose its title, artist and lyrics.
    const AVDictionary* tags = input->metadata;
    if (av_dict_count(tags) == 0 && audio)
        tags = audio->metadata;
    AVDictionary* copy = nullptr;
    if (av_dict_copy(&copy, tags, 0) < 0) {
        av_dict_free(&copy);
        copy = nullptr;
    }
    info.metadata.reset(copy);
    for (const char* key : kMetaBlocked) {
        AVDictionary* d = info.metadata.release();
        while (av_dict_get(d, key, nullptr, 0))
            av_dict_set(&d, key, nullptr, 0);
        info.metadata.reset(d);
    }

    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC) || st->attached_pic.size <= 0)
            continue;
        ParametersPtr params(avcodec_parameters_alloc());
        ff::PacketPtr packet(av_packet_alloc());
        if (!params || !packet || avcodec_parameters_copy(params.get(), st->codecpar) < 0
            || av_packet_ref(packet.get(), &st->attached_pic) < 0)
            break;
        info.pictureParams = std::move(params);
        info.picture = std::move(packet);
        break;
    }
    return info;
}

class EncoderImpl final : public Encoder {
public:
    EncoderImpl() { av_channel_layout_default(&layout_, 2); }
    ~EncoderImpl() override
    {
        release();
        av_channel_layout_uninit(&layout_);
    }

    bool open(const std::string& outPath, int sampleRate, int channels, int bitRate,
              const std::string& sourcePath, const std::string& lyrics) override;
    bool writePcm(const float* samples, int frames) override;
    bool finish() override;

private:
    bool openOutputFile(const std::string& outPath);
    // Converts the pending input (a whole frame, or at the end what is left) into the
    // queue of encoder-format samples and encodes every whole frame of it. `last` also
    // drains the resampler and sends the queue's rest padded to a whole frame.
    bool encodePending(bool last);
    bool sendFrame(const AVFrame* frame);
    bool receivePackets();
    // Frees every FFmpeg object and removes the fall-back file; the output file stays.
    void release();
    bool failOpen()
    {
        const bool createdOutput = io_.context() != nullptr && !fallbackTemp_.valid();
        release();
        // open truncated or created the file: what is left of it is no song.
        if (createdOutput)
            removeFile(outputPath_);
        outputPath_.clear();
        return false;
    }

    OutputFormatPtr output_;
    OutputIo io_;
    ff::PacketPtr picture_;
    ff::CodecContextPtr codec_;
    ff::SwrPtr converter_;
    FifoPtr queue_; // converted samples in the encoder's format, not yet encoded
    AVChannelLayout layout_{};

    int frameSize_ = kDefaultFrameSize;
    int bitRate_ = kDefaultBitRate;
    int sampleRate_ = 44100; // the encoder's rate (the song's, unless the encoder refuses it)
    int inputRate_ = 44100;
    int channels_ = 2;

    int64_t samplesSent_ = 0;   // frames given to the encoder; the next frame's time stamp
    int64_t packetCounter_ = 0; // the next packet's time stamp, in 1/sampleRate_

    std::vector<float> pending_;

    std::string outputPath_;
    TemporaryFile fallbackTemp_; // the file written in place of a name FFmpeg will not take
    std::string fallbackDest_;
};

void EncoderImpl::release()
{
    output_.reset();
    io_.close();
    picture_.reset();
    codec_.reset();
    converter_.reset();
    queue_.reset();
    pending_.clear();
    fallbackTemp_.remove();
    fallbackDest_.clear();
}

bool EncoderImpl::openOutputFile(const std::string& outPath)
{
    if (io_.openPath(outPath))
        return true;
    // Paths are bytes here, so there is no second spelling of the name to try: a name
    // FFmpeg will not take is written to a temporary file and copied over by finish.
    fallbackTemp_ = createFallbackFile(outPath);
    if (!fallbackTemp_.valid())
        return false;
    if (!io_.openDescriptor(fallbackTemp_.takeDescriptor()))
        return false;
    fallbackDest_ = outPath;
    return true;
}

bool EncoderImpl::open(const std::string& outPath, int sampleRate, int channels, int bitRate,
                       const std::string& sourcePath, const std::string& lyrics)
{
    release();
    outputPath_.clear();
    samplesSent_ = 0;
    packetCounter_ = 0;
    if (outPath.empty() || sampleRate < 1 || channels < 1)
        return false;

    bitRate_ = bitRate;
    av_channel_layout_uninit(&layout_);
    av_channel_layout_default(&layout_, channels);
    channels_ = channels;
    inputRate_ = sampleRate;

    SourceInfo source = readSource(sourcePath);
    if (!lyrics.empty()) {
        AVDictionary* d = source.metadata.release();
        av_dict_set(&d, "lyrics", lyrics.c_str(), 0);
        source.metadata.reset(d);
    }

    const CodecChoice choice =
        chooseCandidate(detail::pickProbes(extensionOf(outPath)), sampleRate, layout_, bitRate, source.bits);
    if (!choice.codec)
        return false;

    AVFormatContext* rawOutput = nullptr;
    if (avformat_alloc_output_context2(&rawOutput, nullptr, choice.probe->container, outPath.c_str()) < 0
        || !rawOutput)
        return failOpen();
    output_.reset(rawOutput);

    codec_ = makeCodecContext(choice, layout_);
    if (!codec_)
        return failOpen();
    if (codec_->sample_fmt == AV_SAMPLE_FMT_S32 && source.bits > 16)
        codec_->bits_per_raw_sample = std::min(source.bits, 32);
    if (output_->oformat->flags & AVFMT_GLOBALHEADER)
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec_.get(), choice.codec, nullptr) < 0)
        return failOpen();
    bitRate_ = choice.bitRate;
    sampleRate_ = choice.rate;

    AVStream* audio = avformat_new_stream(output_.get(), nullptr);
    if (!audio || avcodec_parameters_from_context(audio->codecpar, codec_.get()) < 0)
        return failOpen();
    audio->time_base = AVRational{1, sampleRate_};

    const bool withPicture = source.picture && source.pictureParams
        && containerTakesPicture(choice.probe->container, source.pictureParams->codec_id);
    if (withPicture) {
        AVStream* pic = avformat_new_stream(output_.get(), nullptr);
        if (!pic || avcodec_parameters_copy(pic->codecpar, source.pictureParams.get()) < 0)
            return failOpen();
        pic->codecpar->codec_tag = 0;
        pic->disposition = AV_DISPOSITION_ATTACHED_PIC;
        pic->time_base = AVRational{1, kPictureTimeBase};
        picture_ = std::move(source.picture);
    }
    // The Ogg muxer writes the comments of each stream, not those of the container.
    if (std::string_view(choice.probe->container) == "ogg")
        av_dict_copy(&audio->metadata, source.metadata.get(), 0);
    output_->metadata = source.metadata.release();

    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        if (!openOutputFile(outPath))
            return failOpen();
        output_->pb = io_.context();
    }
    outputPath_ = outPath;

    if (avformat_write_header(output_.get(), nullptr) < 0)
        return failOpen();
    if (picture_ && output_->nb_streams > 1 && picture_->size > 0) {
        picture_->stream_index = 1;
        picture_->pts = 0;
        picture_->dts = 0;
        if (av_interleaved_write_frame(output_.get(), picture_.get()) < 0)
            return failOpen();
    }
    picture_.reset();

    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &codec_->ch_layout, codec_->sample_fmt, sampleRate_, &layout_,
                            AV_SAMPLE_FMT_FLT, inputRate_, 0, nullptr)
            < 0
        || !swr) {
        swr_free(&swr);
        return failOpen();
    }
    converter_.reset(swr);
    if (swr_init(converter_.get()) < 0)
        return failOpen();

    frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : kDefaultFrameSize;
    queue_.reset(av_audio_fifo_alloc(codec_->sample_fmt, channels_, frameSize_));
    if (!queue_)
        return failOpen();
    pending_.reserve(size_t(channels_) * size_t(frameSize_));
    return true;
}

bool EncoderImpl::writePcm(const float* samples, int frames)
{
    if (frames < 1)
        return true;
    if (!codec_ || !samples)
        return false;
    const size_t frameSamples = size_t(channels_) * size_t(frameSize_);
    for (int f = 0; f < frames; ++f) {
        const float* in = samples + size_t(f) * size_t(channels_);
        for (int ch = 0; ch < channels_; ++ch)
            pending_.push_back(std::isfinite(in[ch]) ? in[ch] : 0.0f);
        if (pending_.size() >= frameSamples) {
            if (!encodePending(false))
                return false;
        }
    }
    return true;
}

bool EncoderImpl::encodePending(bool last)
{
    const int inputFrames = int(pending_.size() / size_t(channels_));
    if (inputFrames > 0) {
        // Capacity for the converted block, resampler delay included.
        const int capacity = swr_get_out_samples(converter_.get(), inputFrames);
        if (capacity < 0)
            return false;
        uint8_t** planes = nullptr;
        int lineSize = 0;
        if (av_samples_alloc_array_and_samples(&planes, &lineSize, channels_, std::max(capacity, 1),
                                               codec_->sample_fmt, 0)
            < 0)
            return false;
        const auto* in = reinterpret_cast<const uint8_t*>(pending_.data());
        const int got = swr_convert(converter_.get(), planes, std::max(capacity, 1), &in, inputFrames);
        const bool queued = got >= 0
            && (got == 0 || av_audio_fifo_write(queue_.get(), reinterpret_cast<void**>(planes), got) == got);
        av_freep(&planes[0]);
        av_freep(&planes);
        pending_.clear();
        if (!queued)
            return false;
    }
    if (last && sampleRate_ != inputRate_) {
        // The resampler holds back a few samples of look-ahead; take them out.
        const int rest = swr_get_out_samples(converter_.get(), 0);
        if (rest > 0) {
            uint8_t** planes = nullptr;
            int lineSize = 0;
            if (av_samples_alloc_array_and_samples(&planes, &lineSize, channels_, rest, codec_->sample_fmt, 0) < 0)
                return false;
            const int got = swr_convert(converter_.get(), planes, rest, nullptr, 0);
            const bool queued = got >= 0
                && (got == 0 || av_audio_fifo_write(queue_.get(), reinterpret_cast<void**>(planes), got) == got);
            av_freep(&planes[0]);
            av_freep(&planes);
            if (!queued)
                return false;
        }
    }

    while (av_audio_fifo_size(queue_.get()) >= frameSize_ || (last && av_audio_fifo_size(queue_.get()) > 0)) {
        ff::FramePtr frame(av_frame_alloc());
        if (!frame)
            return false;
        frame->format = codec_->sample_fmt;
        frame->nb_samples = frameSize_;
        frame->sample_rate = sampleRate_;
        if (av_channel_layout_copy(&frame->ch_layout, &codec_->ch_layout) < 0
            || av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        const int got = av_audio_fifo_read(queue_.get(), reinterpret_cast<void**>(frame->extended_data), frameSize_);
        if (got <= 0)
            return false;
        if (got < frameSize_) {
            // The last partial frame goes out padded with silence: encoders with a fixed
            // frame size take only whole frames.
            av_samples_set_silence(frame->extended_data, got, frameSize_ - got, channels_, codec_->sample_fmt);
        }
        frame->nb_samples = frameSize_;
        frame->pts = samplesSent_;
        samplesSent_ += frame->nb_samples;
        if (!sendFrame(frame.get()))
            return false;
    }
    return true;
}

bool EncoderImpl::sendFrame(const AVFrame* frame)
{
    if (avcodec_send_frame(codec_.get(), frame) < 0)
        return false;
    return receivePackets();
}

bool EncoderImpl::receivePackets()
{
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;
    AVStream* stream = output_->streams[0];
    for (;;) {
        const int rc = avcodec_receive_packet(codec_.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return false;
        if (packet->size <= 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const int64_t duration = packet->duration >= 1 ? packet->duration : kPacketDurationFallback;
        if (packet->pts == AV_NOPTS_VALUE) {
            packet->pts = packetCounter_;
            packet->dts = packetCounter_;
        } else if (packet->dts == AV_NOPTS_VALUE) {
            packet->dts = packet->pts;
        }
        packet->duration = duration;
        packetCounter_ = packet->pts + duration;
        // The muxer may have chosen its own time base (ASF always counts milliseconds).
        av_packet_rescale_ts(packet.get(), codec_->time_base, stream->time_base);
        packet->stream_index = 0;
        if (av_interleaved_write_frame(output_.get(), packet.get()) < 0)
            return false;
    }
}

bool EncoderImpl::finish()
{
    if (!codec_ || !output_)
        return false;
    bool ok = true;
    // The rest of the input goes through the converter as it is; encodePending pads the
    // last frame in the encoder's own rate, so a resampled copy gains less than a frame.
    if (!encodePending(true))
        ok = false;
    // End of stream: a failed write only ends the drain.
    if (avcodec_send_frame(codec_.get(), nullptr) >= 0 && !receivePackets())
        ok = false;

    AVStream* stream = output_->streams[0];
    if (stream->time_base.den > 0)
        stream->duration = av_rescale_q(samplesSent_, AVRational{1, sampleRate_}, stream->time_base);
    if (av_write_trailer(output_.get()) < 0)
        ok = false;
    output_.reset();
    if (!io_.close())
        ok = false;
    picture_.reset();
    converter_.reset();
    codec_.reset();
    queue_.reset();

    const std::string written = fallbackTemp_.valid() ? fallbackTemp_.path()
        : !fallbackDest_.empty()                        ? fallbackDest_
                                                        : outputPath_;
    if (ok)
        repairFlacSampleCount(written, samplesSent_);

    if (fallbackTemp_.valid() && !fallbackDest_.empty()) {
        if (ok) {
            std::error_code ec;
            const fs::path dest = fsPath(fallbackDest_);
            fs::remove(dest, ec);
            ec.clear();
            fs::copy_file(fsPath(fallbackTemp_.path()), dest, fs::copy_options::overwrite_existing, ec);
            if (ec)
                ok = false;
        }
        fallbackTemp_.remove();
        fallbackDest_.clear();
    }
    release();
    return ok;
}

} // namespace

std::unique_ptr<Encoder> Encoder::create(const std::string& /*pathUtf8*/)
{
    return std::make_unique<EncoderImpl>();
}

bool Encoder::probePath(const std::string& pathUtf8)
{
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    const CodecChoice c =
        chooseCandidate(detail::pickProbes(extensionOf(pathUtf8)), kProbeRate, stereo, kProbeBitRate, 0);
    av_channel_layout_uninit(&stereo);
    return c.codec != nullptr;
}

namespace detail {

std::span<const EncProbe> pickProbes(const std::string& extension)
{
    std::string ext = extension;
    for (char& ch : ext)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".m4a" || ext == ".mp4" || ext == ".aac")
        return kProbesM4A;
    if (ext == ".mp3")
        return kProbesMP3;
    if (ext == ".flac")
        return kProbesFLAC;
    if (ext == ".ogg")
        return kProbesOGG;
    if (ext == ".opus")
        return kProbesOPUS;
    if (ext == ".wma")
        return kProbesWMA;
    return kProbesWAV;
}

int pickEncoderRate(const int* supportedRates, int sourceRate)
{
    if (!supportedRates)
        return sourceRate;
    int above = 0;
    int highest = 0;
    for (const int* r = supportedRates; *r != 0; ++r) {
        if (*r == sourceRate)
            return sourceRate;
        if (*r > sourceRate && (above == 0 || *r < above))
            above = *r;
        highest = std::max(highest, *r);
    }
    if (above > 0)
        return above;
    return highest > 0 ? highest : sourceRate;
}

} // namespace detail
} // namespace aurel
