#include "core/save/EncoderCandidates.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace aurel {
namespace {

constexpr EncProbe kProbesM4A[] = {{"aac", "mp4"},  {"libmp3lame", "mp3"}, {"mp3", "mp3"},
                                   {"flac", "flac"}, {"pcm_s16le", "wav"},  {"alac", "mp4"}};
constexpr EncProbe kProbesMP3[] = {{"libmp3lame", "mp3"}, {"mp3", "mp3"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesFLAC[] = {{"flac", "flac"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesOGG[] = {{"libvorbis", "ogg"}, {"vorbis", "ogg"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesOPUS[] = {{"libopus", "ogg"}, {"opus", "ogg"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesWMA[] = {{"wmav2", "asf"}, {"wma", "asf"}, {"pcm_s16le", "wav"}};
constexpr EncProbe kProbesWAV[] = {{"pcm_s16le", "wav"}};

constexpr int kProbeFrames = 3;            // silent frames a trial encodes
constexpr int kHighestCommonRate = 48000;  // Hz; encoders without a rate list refuse more

// Standard bit rates (bit/s) an encoder is retried at, in order, when it refuses the one
// asked for: libvorbis refuses 320 kbit/s for mono and anything above about 100 kbit/s
// per channel at 22.05 kHz. Only rates below the requested one are tried.
constexpr int kBitRateLadder[] = {256000, 192000, 160000, 128000, 96000, 64000, 48000, 32000};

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

// Opens the candidate and encodes a few silent frames; true when a packet with data
// comes out. Encoders that open but cannot encode (or exist only as names) fail here,
// before any file is touched.
bool trialEncode(const CodecChoice& c, const AVChannelLayout& layout)
{
    ff::CodecContextPtr ctx = makeCodecContext(c, layout);
    if (!ctx || avcodec_open2(ctx.get(), c.codec, nullptr) < 0)
        return false;
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : kDefaultEncoderFrameSize;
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

} // namespace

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

int formatChannelLimit(const std::string& extension)
{
    const std::span<const EncProbe> probes = pickProbes(extension);
    if (probes.data() == kProbesMP3 || probes.data() == kProbesWMA)
        return 2;
    if (probes.data() == kProbesWAV)
        return 0;
    return 8;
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
