#include "core/audio/Decoder.h"

#include "core/audio/FfmpegInput.h"
#include "core/audio/FfmpegLog.h"
#include "core/files/TemporaryFile.h"
#include "platform/audio/FfmpegPtr.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace aurel {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxFrameSamples = 0x100000;    // a frame with more samples is damaged
constexpr int kMaxOutputFrames = 0x200000;    // bound of one conversion buffer
constexpr int kFallbackOutputFrames = 2304;   // when the resampler gives no estimate
constexpr double kMaxDurationSeconds = 86400; // a day: longer claims are not believed
// A file that ends more than this before its stated duration was cut short; less is
// what encoders' padding and rounding give.
constexpr double kShortEndSeconds = 1.0;

fs::path fsPath(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Decoder::seeksIndependently for a container (FFmpeg's demuxer name) and a codec: the
// plain PCM codecs and FLAC, whose frames decode on their own, in the containers whose
// seeks land by byte position (WAV, AIFF) or on the frame at or before the time asked
// for, found by the frames' own time stamps (FLAC).
bool statelessSeeks(const char* demuxer, AVCodecID codec)
{
    if (!demuxer)
        return false;
    const std::string name = demuxer;
    switch (codec) {
    case AV_CODEC_ID_FLAC:
        return name == "flac";
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
        return name == "wav" || name == "aiff";
    default:
        return false;
    }
}

// Decoder::seeksAfterLastFrameOnly for a container and a codec.
bool lastFrameSeeks(const char* demuxer, AVCodecID codec)
{
    return demuxer && codec == AV_CODEC_ID_MP3 && std::string(demuxer) == "mp3";
}

class DecoderImpl final : public Decoder {
public:
    ~DecoderImpl() override { close(); }

    bool open(const std::string& path) override;
    OpenFailure openFailure() const override { return openFailure_; }
    int sampleRate() const override { return sampleRate_; }
    int channels() const override { return channels_; }
    int bitRate() const override { return bitRate_; }
    double durationSeconds() const override { return duration_; }
    bool seeksIndependently() const override { return seeksIndependently_; }
    bool seeksAfterLastFrameOnly() const override { return lastFrameOnly_; }
    DecodeEnd decodeRange(double startSeconds, double lengthSeconds, const FrameCallback& callback) override
    {
        return decodeRange(startSeconds, lengthSeconds, callback, {});
    }
    DecodeEnd decodeRange(double startSeconds, double lengthSeconds, const FrameCallback& callback,
                          const std::function<bool()>& shouldStop) override
    {
        if (!callback)
            return DecodeEnd::NotOpen;
        return read(startSeconds, lengthSeconds,
                    [&callback](const float* frames, int frameCount, int channels, double) {
                        callback(frames, frameCount, channels);
                    },
                    shouldStop);
    }
    DecodeEnd decodeRangeTimed(double startSeconds, double lengthSeconds, const TimedFrameCallback& callback) override
    {
        return read(startSeconds, lengthSeconds, callback, {});
    }
    void close() override;

private:
    // Releases what the open file holds; the log budget stays (it may be in use).
    void release();
    bool openReadable(const std::string& path);
    bool openInput(const std::string& path, int* error = nullptr);
    bool setup(const std::string& path);
    bool openTemporaryCopy(const std::string& path);
    // The body of every decodeRange.
    DecodeEnd read(double startSeconds, double lengthSeconds, const TimedFrameCallback& callback,
                   const std::function<bool()>& shouldStop);
    // Hands the frames of `frame`, which starts at `startSeconds`, to the callback.
    void deliver(const AVFrame* frame, double startSeconds, const TimedFrameCallback& callback);
    void releaseOutput()
    {
        output_.reset();
        outputFrames_ = 0;
    }

    ff::InputFormatPtr format_;
    ff::CodecContextPtr codec_;
    ff::SwrPtr resampler_;
    int streamIndex_ = -1;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bitRate_ = 0;
    double duration_ = 0;
    bool durationStated_ = false; // duration_ is the container's own, not a bit-rate estimate
    bool seeksIndependently_ = false;
    bool lastFrameOnly_ = false;
    OpenFailure openFailure_ = OpenFailure::None;
    TemporaryFile temporaryCopy_; // the copy open() made, when it needed one
    bool readBefore_ = false;
    // What FFmpeg may print for the open file; from open() to close().
    std::unique_ptr<FfmpegLogBudget> logBudget_;

    // Conversion buffer of one decodeRange call; reused across frames, only grows.
    std::unique_ptr<float, ff::AvFreer> output_;
    int outputFrames_ = 0;
};

bool DecoderImpl::openInput(const std::string& path, int* error)
{
    format_ = ff::openLocalInput(path, error);
    return format_ != nullptr;
}

bool DecoderImpl::open(const std::string& path)
{
    close();
    // What is wrong with the file itself is told apart from what FFmpeg cannot decode.
    openFailure_ = sourceFileProblem(path);
    if (openFailure_ != OpenFailure::None)
        return false;
    logBudget_ = std::make_unique<FfmpegLogBudget>(path);
    const FfmpegLogBudget::Scope logScope(logBudget_.get());
    if (openReadable(path))
        return true;
    openFailure_ = OpenFailure::Undecodable;
    return false;
}

bool DecoderImpl::openReadable(const std::string& path)
{
    avformat_network_init();
    int error = 0;
    if (openInput(path, &error))
        return setup(path);
    // Paths are UTF-8 bytes here, so there is no second spelling of the name to try.
    // A copy under a plain name helps only where FFmpeg refused the name itself; on this
    // platform FFmpeg takes every name openLocalInput gives it, so that is a last resort
    // that costs nothing otherwise. A file FFmpeg read but cannot decode is never copied:
    // the copy would hold the same bytes (and a big undecodable file would be written
    // out whole for nothing).
    if (!ff::nameRefused(error))
        return false;
    return openTemporaryCopy(path);
}

bool DecoderImpl::openTemporaryCopy(const std::string& path)
{
    // Keyed by the path and the size: the same song gives the same name (a second
    // decoder holding a copy of it gets a variant of that name).
    temporaryCopy_ = TemporaryFile::copyOf("aurel_", path);
    if (!temporaryCopy_.valid())
        return false;
    if (openInput(temporaryCopy_.path()) && setup(path))
        return true;
    release();
    return false;
}

bool DecoderImpl::setup(const std::string& path)
{
    auto fail = [this] {
        release();
        return false;
    };
    if (avformat_find_stream_info(format_.get(), nullptr) < 0)
        return fail();

    streamIndex_ = -1;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            streamIndex_ = int(i);
            break;
        }
    }
    if (streamIndex_ < 0)
        return fail();
    AVStream* stream = format_->streams[streamIndex_];

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return fail();
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_ || avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0
        || avcodec_open2(codec_.get(), codec, nullptr) < 0)
        return fail();

    sampleRate_ = codec_->sample_rate;
    channels_ = codec_->ch_layout.nb_channels;
    if (channels_ < 1 || sampleRate_ < 1 || codec_->sample_fmt == AV_SAMPLE_FMT_NONE)
        return fail();

    long long bitRate = format_->bit_rate > 0 ? format_->bit_rate : stream->codecpar->bit_rate;
    if (bitRate < 0)
        bitRate = 0;
    bitRate_ = int(bitRate);

    std::error_code ec;
    const std::string opened = temporaryCopy_.valid() ? temporaryCopy_.path() : path;
    const auto size = fs::file_size(fsPath(opened), ec);
    const long long fileBytes = ec ? 0 : (long long)size;
    const double streamSeconds = stream->duration > 0 ? double(stream->duration) * av_q2d(stream->time_base) : 0;
    const double containerSeconds = format_->duration > 0 ? double(format_->duration) / 1e6 : 0;
    duration_ = detail::plausibleDuration(streamSeconds, containerSeconds, fileBytes, bitRate);
    durationStated_ = duration_ > 0 && (streamSeconds > 0 || containerSeconds > 0)
        && format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;

    seeksIndependently_ = statelessSeeks(format_->iformat ? format_->iformat->name : nullptr, codec->id);
    lastFrameOnly_ = lastFrameSeeks(format_->iformat ? format_->iformat->name : nullptr, codec->id);

    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &codec_->ch_layout, AV_SAMPLE_FMT_FLT, sampleRate_,
                            &codec_->ch_layout, codec_->sample_fmt, sampleRate_, 0, nullptr) < 0
        || !swr) {
        swr_free(&swr);
        return fail();
    }
    resampler_.reset(swr);
    if (swr_init(resampler_.get()) < 0)
        return fail();
    return true;
}

void DecoderImpl::deliver(const AVFrame* frame, double startSeconds, const TimedFrameCallback& callback)
{
    int capacity = swr_get_out_samples(resampler_.get(), frame->nb_samples);
    if (capacity <= 0)
        capacity = frame->nb_samples;
    if (capacity <= 0)
        capacity = kFallbackOutputFrames;
    if (capacity > kMaxOutputFrames)
        capacity = kMaxOutputFrames;
    if (capacity > outputFrames_) {
        auto* grown = static_cast<float*>(av_malloc(size_t(channels_) * size_t(capacity) * sizeof(float)));
        if (!grown)
            return;
        output_.reset(grown);
        outputFrames_ = capacity;
    }
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(output_.get())};
    const int got = swr_convert(resampler_.get(), out, outputFrames_,
                                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got > 0)
        callback(output_.get(), got, channels_, startSeconds);
}

DecodeEnd DecoderImpl::read(double startSeconds, double lengthSeconds, const TimedFrameCallback& callback,
                            const std::function<bool()>& shouldStop)
{
    if (!format_ || !codec_ || !resampler_ || !callback)
        return DecodeEnd::NotOpen;
    const FfmpegLogBudget::Scope logScope(logBudget_.get());

    // A decoder that has already been read is rewound even for a start at 0, so that a
    // second pass over the same file delivers it again.
    if (startSeconds > 0 || readBefore_) {
        av_seek_frame(format_.get(), -1, int64_t(std::max(0.0, startSeconds) * 1e6), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec_.get());
    }

    readBefore_ = true;
    ff::PacketPtr packet(av_packet_alloc());
    ff::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return DecodeEnd::NotOpen;

    const AVStream* stream = format_->streams[streamIndex_];
    const AVRational timeBase = stream->time_base;
    const int64_t streamStart = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const double endSeconds = startSeconds + lengthSeconds;
    // Frames without a time stamp are placed by the count of frames delivered since the
    // seek, so the length bound holds for every file.
    long long framesSinceSeek = 0;
    // Where in the song the audio delivered so far ends, seconds.
    double reached = std::max(0.0, startSeconds);
    DecodeEnd result = DecodeEnd::EndOfFile;

    auto usable = [this](const AVFrame* f) {
        return f->data[0] && f->nb_samples >= 1 && f->nb_samples <= kMaxFrameSamples
            && f->ch_layout.nb_channels == channels_ && f->sample_rate == sampleRate_;
    };
    auto frameStart = [&](const AVFrame* f) {
        const int64_t ts = f->best_effort_timestamp;
        return ts != AV_NOPTS_VALUE ? double(ts - streamStart) * av_q2d(timeBase)
                                    : startSeconds + double(framesSinceSeek) / sampleRate_;
    };
    auto use = [&](const AVFrame* f) {
        const double start = frameStart(f);
        reached = std::max(reached, start + double(f->nb_samples) / sampleRate_);
        framesSinceSeek += f->nb_samples;
        deliver(f, start, callback);
    };
    // A codec that fails for good (not "feed me more", not "drained") ends the stream.
    auto codecGaveUp = [](int rc) { return rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF; };

    bool stopped = false;
    while (!stopped) {
        const int read = av_read_frame(format_.get(), packet.get());
        if (read < 0) {
            // The end of the file, or a read error: the rest of the song cannot be read,
            // which is not its end.
            if (read != AVERROR_EOF)
                result = DecodeEnd::ReadError;
            break;
        }
        if (shouldStop && shouldStop()) {
            av_packet_unref(packet.get());
            avcodec_flush_buffers(codec_.get());
            releaseOutput();
            return DecodeEnd::Stopped;
        }
        if (packet->stream_index != streamIndex_) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(codec_.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0)
            continue; // a damaged packet: the decoder skips it
        int received = 0;
        while ((received = avcodec_receive_frame(codec_.get(), frame.get())) >= 0) {
            if (!usable(frame.get())) {
                av_frame_unref(frame.get());
                continue;
            }
            if (lengthSeconds > 0 && frameStart(frame.get()) > endSeconds) {
                av_frame_unref(frame.get());
                stopped = true;
                result = DecodeEnd::Stopped;
                break;
            }
            use(frame.get());
            av_frame_unref(frame.get());
        }
        if (!stopped && codecGaveUp(received)) {
            result = DecodeEnd::ReadError;
            break;
        }
    }

    // Drain what the decoder still holds; the length bound no longer applies.
    if (avcodec_send_packet(codec_.get(), nullptr) >= 0) {
        while (avcodec_receive_frame(codec_.get(), frame.get()) >= 0) {
            if (usable(frame.get()))
                use(frame.get());
            av_frame_unref(frame.get());
        }
    }
    // The decoder has seen its end of stream; a later call on the same decoder seeks
    // and flushes before it reads again.
    avcodec_flush_buffers(codec_.get());

    if (result == DecodeEnd::EndOfFile && durationStated_ && reached < duration_ - kShortEndSeconds)
        result = DecodeEnd::EndedEarly;
    releaseOutput();
    return result;
}

void DecoderImpl::close()
{
    {
        const FfmpegLogBudget::Scope logScope(logBudget_.get());
        release();
    }
    logBudget_.reset(); // the file's summary line, after its last FFmpeg call
}

void DecoderImpl::release()
{
    resampler_.reset();
    codec_.reset();
    format_.reset();
    streamIndex_ = -1;
    durationStated_ = false;
    seeksIndependently_ = false;
    lastFrameOnly_ = false;
    readBefore_ = false;
    temporaryCopy_.remove();
    releaseOutput();
}

} // namespace

std::unique_ptr<Decoder> Decoder::create()
{
    return std::make_unique<DecoderImpl>();
}

namespace detail {

double plausibleDuration(double streamSeconds, double containerSeconds, long long fileBytes,
                         long long bitRate)
{
    const double sizeSeconds =
        (fileBytes > 0 && bitRate > 0) ? double(fileBytes) * 8.0 / double(bitRate) : 0.0;
    double seconds = 0;
    if (streamSeconds > 0)
        seconds = streamSeconds;
    else if (containerSeconds > 0)
        seconds = containerSeconds;
    else if (sizeSeconds > 0)
        seconds = sizeSeconds;
    if (!(seconds > 0 && seconds <= kMaxDurationSeconds))
        return 0;
    if (sizeSeconds > 0 && seconds > 3.0 * sizeSeconds)
        return 0;
    return seconds;
}

} // namespace detail
} // namespace aurel
