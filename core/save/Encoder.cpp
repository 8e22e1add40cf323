/*
 * Turns interleaved float samples into an encoded, muxed audio file, in stages that each buffer a
 * little. open picks an encoder that passed a trial, builds the muxer, converter and queue and
 * writes the header. writePcm then gathers input until encodePending can convert a block, cut the
 * queue into encoder frames and pass them through sendFrame to receivePackets, which stamps the
 * packets and hands them to the muxer. finish empties the same stages in that order before the
 * trailer, the closing of the file and its move into place. A successful open has to come first,
 * and after finish the object needs another open.
 */
#include "core/save/Encoder.h"

#include "core/save/EncoderCandidates.h"
#include "core/save/EncoderOutput.h"
#include "core/save/FlacHeaderRepair.h"
#include "core/save/SourceTags.h"
#include "platform/audio/FfmpegPtr.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace aurel {
namespace {

constexpr int kDefaultBitRate = 320000;    // bit/s, until open replaces it
constexpr int kProbeRate = 44100;          // Hz, the rate probePath tries
constexpr int kProbeBitRate = 192000;      // bit/s, the bit rate probePath tries
// Stands in for the duration of a packet that carries none, in samples at the encoder's rate.
constexpr int kPacketDurationFallback = 1024;
constexpr int kPictureTimeBase = 90000;

struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFreer>;

// codec_ doubles as the "open" mark: it is null before open, after a failed open and after finish,
// and writePcm and finish refuse to work then.
class EncoderImpl final : public Encoder {
public:
    EncoderImpl() { av_channel_layout_default(&layout_, 2); }
    ~EncoderImpl() override
    {
        // Members are destroyed in reverse order, which would take out_ before output_; release
        // frees them in the order they depend on each other. A song that never reached finish gets
        // no trailer.
        release();
        av_channel_layout_uninit(&layout_);
    }

    bool open(const std::string& outPath, int sampleRate, int channels, int bitRate,
              const std::string& sourcePath, const std::string& lyrics) override;
    bool writePcm(const float* samples, int frames) override;
    bool finish() override;
    int writeError() const override { return out_.error(); }

private:
    // Converts the pending input (a whole frame, or at the end what is left) into the
    // queue of encoder-format samples and encodes every whole frame of it. `last` also
    // drains the resampler and sends the queue's rest padded to a whole frame.
    bool encodePending(bool last);
    bool sendFrame(const AVFrame* frame);
    bool receivePackets();
    // Frees every FFmpeg object and removes the temporary file; the output file stays.
    void release();
    // Undoes a half-done open. output_ goes first because its pb points at the context out_ owns.
    // discard has to run before release: it recognises a file opened by name by the context still
    // being open, and removes that file, while release alone would leave it behind.
    bool failOpen()
    {
        output_.reset();
        out_.discard();
        release();
        return false;
    }

    ff::OutputFormatPtr output_;
    EncoderOutput out_;
    // Holds the cover only from the creation of its stream until the header is written.
    ff::PacketPtr picture_;
    ff::CodecContextPtr codec_;
    ff::SwrPtr converter_;
    FifoPtr queue_; // converted samples in the encoder's format, not yet encoded
    AVChannelLayout layout_{};

    int frameSize_ = kDefaultEncoderFrameSize;
    int bitRate_ = kDefaultBitRate;
    int sampleRate_ = 44100; // the encoder's rate (the song's, unless the encoder refuses it)
    int inputRate_ = 44100;
    int channels_ = 2;

    int64_t samplesSent_ = 0;   // frames given to the encoder; the next frame's time stamp
    int64_t packetCounter_ = 0; // the next packet's time stamp, in 1/sampleRate_

    // Interleaved input at inputRate_, less than one encoder frame of it between successful calls
    // of writePcm.
    std::vector<float> pending_;
};

void EncoderImpl::release()
{
    output_.reset();
    out_.release();
    picture_.reset();
    codec_.reset();
    converter_.reset();
    queue_.reset();
    pending_.clear();
}

bool EncoderImpl::open(const std::string& outPath, int sampleRate, int channels, int bitRate,
                       const std::string& sourcePath, const std::string& lyrics)
{
    // The object can be opened again: whatever an earlier song left is dropped, and both time
    // stamp counters restart at zero.
    release();
    samplesSent_ = 0;
    packetCounter_ = 0;
    if (outPath.empty() || sampleRate < 1 || channels < 1)
        return false;

    bitRate_ = bitRate;
    av_channel_layout_uninit(&layout_);
    av_channel_layout_default(&layout_, channels);
    channels_ = channels;
    inputRate_ = sampleRate;

    SourceTags source = readSourceTags(sourcePath);
    if (!lyrics.empty()) {
        // av_dict_set may allocate or replace the dictionary, so the pointer is taken out of its
        // owner and handed back afterwards. With no flags set, the given text replaces a lyrics
        // entry copied from the source.
        AVDictionary* d = source.metadata.release();
        av_dict_set(&d, "lyrics", lyrics.c_str(), 0);
        source.metadata.reset(d);
    }

    // The trials run in memory before the output is opened, so when no candidate works, an
    // existing file of that name is still untouched. The choice can differ from the request: a 96
    // kHz source may come back with a rate of 48000, and 320000 bit/s with 256000.
    const CodecChoice choice =
        chooseCandidate(detail::pickProbes(extensionOf(outPath)), sampleRate, layout_, bitRate, source.bits);
    if (!choice.codec)
        return false;

    AVFormatContext* rawOutput = nullptr;
    // The container is named explicitly instead of being guessed from the path, since a fallback
    // candidate may put, for example, WAV data under an .mp3 name.
    if (avformat_alloc_output_context2(&rawOutput, nullptr, choice.probe->container, outPath.c_str()) < 0
        || !rawOutput)
        return failOpen();
    output_.reset(rawOutput);

    codec_ = makeCodecContext(choice, layout_);
    if (!codec_)
        return failOpen();
    // S32 samples can carry fewer meaningful bits; a 24-bit source gives min(24, 32) = 24, which
    // tells the encoder not to treat the low 8 bits as content.
    if (codec_->sample_fmt == AV_SAMPLE_FMT_S32 && source.bits > 16)
        codec_->bits_per_raw_sample = std::min(source.bits, 32);
    // Such containers keep the codec's setup data in their own header instead of in the packets.
    // The flag has to be set before avcodec_open2, which produces that data.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER)
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec_.get(), choice.codec, nullptr) < 0)
        return failOpen();
    bitRate_ = choice.bitRate;
    sampleRate_ = choice.rate;

    // The audio stream is created first and so has index 0, which receivePackets and finish rely
    // on; the cover becomes stream 1.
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
        // The source container's tag may mean nothing in this one; 0 lets the muxer choose its
        // own.
        pic->codecpar->codec_tag = 0;
        pic->disposition = AV_DISPOSITION_ATTACHED_PIC;
        pic->time_base = AVRational{1, kPictureTimeBase};
        picture_ = std::move(source.picture);
    }
    // The Ogg muxer writes the comments of each stream, not those of the container.
    if (std::string_view(choice.probe->container) == "ogg")
        av_dict_copy(&audio->metadata, source.metadata.get(), 0);
    // The muxer context now owns the tags, so the copy for Ogg has to be made before this line.
    output_->metadata = source.metadata.release();

    // Muxers with AVFMT_NOFILE do their own output and get no I/O context.
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        if (!out_.open(outPath))
            return failOpen();
        output_->pb = out_.context();
    }

    // Streams, tags and pb must all be set by now. The muxer may change the streams' time bases
    // here, so later code reads them from the stream.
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
    // Input is packed float in the caller's layout and rate; output is what the opened encoder
    // expects. Even at equal rates the converter is needed for the sample format.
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

    // Known only once the encoder is open; 0 means it accepts frames of any length.
    frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : kDefaultEncoderFrameSize;
    // This is just the starting size: av_audio_fifo_write enlarges the queue when a converted
    // block does not fit.
    queue_.reset(av_audio_fifo_alloc(codec_->sample_fmt, channels_, frameSize_));
    if (!queue_)
        return failOpen();
    pending_.reserve(size_t(channels_) * size_t(frameSize_));
    return true;
}

bool EncoderImpl::writePcm(const float* samples, int frames)
{
    // An empty block succeeds before anything else is checked, even when no file is open.
    if (frames < 1)
        return true;
    if (!codec_ || !samples)
        return false;
    // Counts floats, not frames: stereo with 1024-sample frames gives 2048.
    const size_t frameSamples = size_t(channels_) * size_t(frameSize_);
    for (int f = 0; f < frames; ++f) {
        const float* in = samples + size_t(f) * size_t(channels_);
        // NaN and infinity have no usable integer value and could spread through a lossy encoder's
        // transform into neighbouring samples.
        for (int ch = 0; ch < channels_; ++ch)
            pending_.push_back(std::isfinite(in[ch]) ? in[ch] : 0.0f);
        // A block of input is not always a frame of output. From 96 kHz to 48 kHz, 1024 input
        // frames yield about 512, so roughly every second call encodes a frame; when the rate
        // doubles, one call may encode two.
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
    // Can be zero at the end, when the song's length is a multiple of the frame size; the
    // resampler and the queue may still hold samples then.
    if (inputFrames > 0) {
        // Capacity for the converted block, resampler delay included.
        const int capacity = swr_get_out_samples(converter_.get(), inputFrames);
        if (capacity < 0)
            return false;
        uint8_t** planes = nullptr;
        int lineSize = 0;
        // At least one sample is asked for because the allocation fails for zero.
        if (av_samples_alloc_array_and_samples(&planes, &lineSize, channels_, std::max(capacity, 1),
                                               codec_->sample_fmt, 0)
            < 0)
            return false;
        const auto* in = reinterpret_cast<const uint8_t*>(pending_.data());
        const int got = swr_convert(converter_.get(), planes, std::max(capacity, 1), &in, inputFrames);
        // Zero samples out is no failure: the resampler may keep a short block as look-ahead. A
        // partial write to the queue does count as one, since it would lose audio.
        const bool queued = got >= 0
            && (got == 0 || av_audio_fifo_write(queue_.get(), reinterpret_cast<void**>(planes), got) == got);
        // All planes share one allocation that starts at planes[0]; the second call frees the
        // pointer array itself.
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
            // Null input tells the converter that no more is coming, so it gives up what it holds.
            const int got = swr_convert(converter_.get(), planes, rest, nullptr, 0);
            const bool queued = got >= 0
                && (got == 0 || av_audio_fifo_write(queue_.get(), reinterpret_cast<void**>(planes), got) == got);
            av_freep(&planes[0]);
            av_freep(&planes);
            if (!queued)
                return false;
        }
    }

    // With 3000 samples queued and frames of 1024, two frames go out and 952 samples stay for the
    // next block. With `last` set, a third frame takes those 952 plus 72 of silence.
    while (av_audio_fifo_size(queue_.get()) >= frameSize_ || (last && av_audio_fifo_size(queue_.get()) > 0)) {
        ff::FramePtr frame(av_frame_alloc());
        if (!frame)
            return false;
        // av_frame_get_buffer sizes the buffer from format, sample count and layout, so these come
        // first. The encoder may keep a reference to the data, hence a new frame each round.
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
        // Counts in samples, which matches the encoder's time base of 1/sampleRate_. Padding is
        // included in samplesSent_.
        frame->pts = samplesSent_;
        samplesSent_ += frame->nb_samples;
        if (!sendFrame(frame.get()))
            return false;
    }
    return true;
}

bool EncoderImpl::sendFrame(const AVFrame* frame)
{
    // Taking out every ready packet after each frame keeps the encoder able to accept the next
    // one.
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
        // Both are normal ends: EAGAIN means the encoder wants another frame, EOF that it has been
        // drained.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return false;
        if (packet->size <= 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const int64_t duration = packet->duration >= 1 ? packet->duration : kPacketDurationFallback;
        // Packets without a time stamp are laid end to end: with no durations either, they get 0,
        // 1024, 2048 and so on.
        if (packet->pts == AV_NOPTS_VALUE) {
            packet->pts = packetCounter_;
            packet->dts = packetCounter_;
        } else if (packet->dts == AV_NOPTS_VALUE) {
            packet->dts = packet->pts;
        }
        packet->duration = duration;
        // Taken before the rescale, so the counter stays in samples. In a millisecond stream at
        // 44.1 kHz, pts 44100 becomes 1000, which would be far too early for a following packet
        // that needs the counter.
        packetCounter_ = packet->pts + duration;
        // The muxer may have chosen its own time base (ASF always counts milliseconds).
        av_packet_rescale_ts(packet.get(), codec_->time_base, stream->time_base);
        packet->stream_index = 0;
        // The muxer takes over the packet's data and leaves the packet blank, ready for the next
        // receive.
        if (av_interleaved_write_frame(output_.get(), packet.get()) < 0)
            return false;
    }
}

bool EncoderImpl::finish()
{
    if (!codec_ || !output_)
        return false;
    // A failure is only noted from here on, because the file must still be closed and a temporary
    // one removed.
    bool ok = true;
    // The rest of the input goes through the converter as it is; encodePending pads the
    // last frame in the encoder's own rate, so a resampled copy gains less than a frame.
    if (!encodePending(true))
        ok = false;
    // End of stream: a failed write only ends the drain.
    if (avcodec_send_frame(codec_.get(), nullptr) >= 0 && !receivePackets())
        ok = false;

    // Set before the trailer so that the muxer can use it: 441000 samples at 44.1 kHz make 10000
    // in a millisecond time base.
    AVStream* stream = output_->streams[0];
    if (stream->time_base.den > 0)
        stream->duration = av_rescale_q(samplesSent_, AVRational{1, sampleRate_}, stream->time_base);
    if (av_write_trailer(output_.get()) < 0)
        ok = false;
    // The trailer was the last use of pb, so the muxer can go before the file it points to is
    // closed. Closing can still fail, for instance when the last buffered bytes find the disk
    // full.
    output_.reset();
    if (!out_.close())
        ok = false;
    picture_.reset();
    converter_.reset();
    codec_.reset();
    queue_.reset();

    // Needs the closed file, and has to precede commit, which copies the temporary file and then
    // deletes it.
    if (ok)
        detail::repairFlacSampleCount(out_.writtenPath(), samplesSent_);
    // A copy written to the temporary file is put in place over the path asked for.
    if (!out_.commit(ok))
        ok = false;
    // The error kept in out_ survives this, so writeError still answers after finish.
    release();
    return ok;
}

} // namespace

// The path plays no part here; open chooses the format from the one it is given.
std::unique_ptr<Encoder> Encoder::create(const std::string& /*pathUtf8*/)
{
    return std::make_unique<EncoderImpl>();
}

// Runs the same trial as open, in stereo and with the source's bit depth unknown. Each table also
// lists 16-bit PCM in WAV, so true does not promise the extension's own format.
bool Encoder::probePath(const std::string& pathUtf8)
{
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    const CodecChoice c =
        chooseCandidate(detail::pickProbes(extensionOf(pathUtf8)), kProbeRate, stereo, kProbeBitRate, 0);
    av_channel_layout_uninit(&stereo);
    return c.codec != nullptr;
}

} // namespace aurel
