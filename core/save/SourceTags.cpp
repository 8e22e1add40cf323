#include "core/save/SourceTags.h"

#include "core/audio/FfmpegInput.h"

namespace aurel {
namespace {

// Tags of the source that describe its old encoding or container, not the song.
constexpr const char* kMetaBlocked[] = {"encoder",       "major_brand", "minor_version",
                                        "compatible_brands", "creation_time", "handler_name",
                                        "vendor_id",     "duration",    "duration_ts", "TBSC"};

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

} // namespace

SourceTags readSourceTags(const std::string& path)
{
    SourceTags info;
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
        ff::ParametersPtr params(avcodec_parameters_alloc());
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

// WAV takes one stream only and Ogg refuses picture streams: writing one there fails the
// header.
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

} // namespace aurel
