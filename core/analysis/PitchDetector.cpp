/*
 * Decodes a recording to mono samples, collects pitch values from them and turns these into one
 * reference pitch. Each analysis begins with decodeToPcm. detect then cuts more than 20 s of sound
 * into ten segments, which threads analyse in parallel and clusterSegments joins; shorter sound
 * and single windows go through matchBuffer in one piece. When the segments give nothing, detect
 * tries the whole buffer and then windows, each of which decodes the file again from its
 * beginning. The threads only read the shared samples and write to separate result slots.
 */
#include "core/analysis/PitchDetector.h"

#include "core/analysis/FFT.h"
#include "core/analysis/PitchCollectors.h"
#include "core/analysis/TuningMatch.h"
#include "core/analysis/WorkerFrame.h"
#include "core/audio/Decoder.h"
#include "core/audio/FfmpegInput.h"
#include "core/audio/FfmpegLog.h"
#include "core/files/TemporaryFile.h"
#include "core/text/CFormat.h"
#include "platform/audio/FfmpegPtr.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>

namespace aurel {
namespace {

constexpr int kRate = kCollectorRate;                  // 22050 Hz
constexpr long long kDefaultSeconds = 1800;            // what detect decodes at least
constexpr long long kSegmentedAbove = 441000;          // more than 20 s: ten segments
// Also the divisor of the confidence in clusterSegments, so a change here rescales that number
// too.
constexpr int kSegments = 10;
constexpr long long kMaxWindowStart = 13230000;        // 600 s
constexpr long long kDefaultWindow = 992250;           // 45 s
constexpr int kMaxFrameSamples = 1048575;
constexpr double kClusterWidthHz = 0.5;
// Bin k lies at k * 22050 / 65536 Hz, about 0.336 Hz apart, so both limits must be recomputed when
// the sample rate or the FFT size changes.
constexpr int kBandLowBin = 1204;                      // 405.1 Hz at 65536 points
constexpr int kBandHighBin = 1410;                     // 474.4 Hz

// Opens `url` and checks that it has an audio stream with a rate and channels.
ff::InputFormatPtr openAudio(const std::string& path, int& streamIndex, int* error = nullptr)
{
    ff::InputFormatPtr format = ff::openLocalInput(path, error);
    if (!format)
        return nullptr;
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // The first audio stream decides: when its rate or channel count is unusable the file is
        // refused and later streams are not tried.
        if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)
            return nullptr;
        streamIndex = int(i);
        return format;
    }
    return nullptr;
}

// Moves each value by whole semitones to the A4 it implies, keeping its deviation from the 440 Hz
// scale. For example 648 Hz is 6.70 semitones above 440, rounds to note 76 and becomes 648 /
// 2^(7/12) = 432.5. Rounding goes to the nearest note of that scale, so 415 Hz counts as a
// slightly flat note 68 and becomes 439.7. Values that are not positive and finite, or whose note
// is outside 33 to 105, are dropped.
void fold(std::vector<float>& values)
{
    std::vector<float> kept;
    kept.reserve(values.size());
    for (float f : values) {
        if (!(f > 0) || !std::isfinite(f))
            continue;
        const int note = int(std::lround(12.0 * std::log2(f / 440.0) + 69.0));
        if (note < 33 || note > 105)
            continue;
        const double a = f / std::pow(2.0, (note - 69) / 12.0);
        if (a >= 405.0 && a <= 475.0)
            kept.push_back(float(a));
    }
    values.swap(kept);
}

// Runs of sorted values within 0.5 Hz of each run's first value; returns the longest
// (the first on ties) as [begin, end) indices.
std::pair<size_t, size_t> longestRun(const std::vector<double>& sorted)
{
    size_t bestBegin = 0, bestEnd = 0;
    // Runs do not overlap, and a new one starts only where the last ended. With 439.0, 439.4,
    // 439.6, 439.7, 439.8 the runs are the first two and the last three values, so the result is
    // [2, 5), although four values lie within 0.5 Hz of 439.4.
    for (size_t begin = 0; begin < sorted.size();) {
        size_t end = begin + 1;
        while (end < sorted.size() && sorted[end] - sorted[begin] <= kClusterWidthHz)
            ++end;
        if (end - begin > bestEnd - bestBegin) {
            bestBegin = begin;
            bestEnd = end;
        }
        begin = end;
    }
    return {bestBegin, bestEnd};
}

// The strongest A4-band peak of the segment's loud long frames, clustered.
double bandPeakValue(const float* pcm, long long n)
{
    std::vector<double> peaks;
    std::vector<float> re(kCollectorFftSize), im(kCollectorFftSize);
    // Frames follow each other without overlap, and a tail shorter than a frame is left out. Quiet
    // frames are skipped so that their noise adds no peak.
    for (long long at = 0; at + kCollectorFftSize <= n; at += kCollectorFftSize) {
        const float* frame = pcm + at;
        if (frameRms(frame, kCollectorFftSize) < kCollectorMinRms)
            continue;
        collectorSpectrum(frame, re.data(), im.data());
        int best = -1;
        float bestPower = 0;
        for (int k = kBandLowBin; k <= kBandHighBin; ++k) {
            const float p = collectorPower(re.data(), im.data(), k);
            if (best < 0 || p > bestPower) {
                best = k;
                bestPower = p;
            }
        }
        if (best >= 0 && bestPower > 0)
            peaks.push_back(collectorPeakHz(re.data(), im.data(), best));
    }
    // One peak alone confirms nothing; 0 tells the caller there is no value.
    if (peaks.size() < 2)
        return 0;
    std::sort(peaks.begin(), peaks.end());
    const auto [begin, end] = longestRun(peaks);
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += peaks[i];
    const double mean = sum / double(end - begin);
    return mean > 0 ? mean : 0;
}

// One segment's values: its tuning from folded pitch values, then (for segments of at
// least one long frame) its clustered band peak.
std::vector<double> analyseSegment(const float* pcm, long long length)
{
    std::vector<double> result;
    // A shorter length is raised to one second, so pcm must hold at least kRate samples. The
    // segments of detect hold at least 44100, because it splits only above 441000.
    const long long n = std::max<long long>(length, kRate);
    std::vector<float> values;
    if (yinCollect(pcm, int(n), values) <= 7) {
        values.clear();
        if (fftCollect(pcm, int(n), values) <= 7)
            values.clear();
    }
    if (!values.empty()) {
        fold(values);
        // Folding may have dropped values, so the count is tested again. Unlike matchBuffer, a
        // segment whose match fails still contributes the nearest candidate; clusterSegments then
        // weighs it against the other segments.
        if (values.size() >= 8) {
            double conf = 0, nearest = 0;
            const double m = tuningMatch(values, &conf, &nearest);
            if (m > 0)
                result.push_back(m);
            else if (nearest > 0)
                result.push_back(nearest);
        }
    }
    // bandPeakValue needs two loud frames, so at 65536 samples a frame this second value can
    // appear only in recordings longer than about 59 s.
    if (length >= kCollectorFftSize) {
        const double second = bandPeakValue(pcm, length);
        if (second > 0)
            result.push_back(second);
    }
    return result;
}

// yinCollect, else fftCollect, then tuningMatch: the whole-buffer and window paths.
PitchResult matchBuffer(const float* pcm, long long n)
{
    PitchResult r;
    std::vector<float> values;
    // The YIN values are replaced, not supplemented, when there are fewer than 50, and the FFT
    // peaks must then number at least 20. These limits are stricter than those of analyseSegment
    // because no other segments can outvote a poor reading here.
    if (yinCollect(pcm, int(n), values) < 50) {
        values.clear();
        if (fftCollect(pcm, int(n), values) < 20)
            return r;
    }
    if (values.size() <= 7)
        return r;
    double conf = 0, nearest = 0;
    const double v = tuningMatch(values, &conf, &nearest);
    if (v <= 0)
        return r;
    r.ok = true;
    r.hz = r.shiftHz = float(v);
    r.confidence = float(conf);
    r.auxHz = float(nearest);
    return r;
}

class PitchDetectorImpl final : public PitchDetector {
public:
    PitchResult detect(const std::string& path, int maxSeconds) override;
    PitchResult detectFast(const std::string& path) override;
    PitchResult detectWindow(const std::string& path, double startSec, int lenSec) override;
    std::string failureSummary(const std::string& path) override;
};

PitchResult PitchDetectorImpl::detect(const std::string& path, int maxSeconds)
{
    // maxSeconds can only raise the limit: a call with 45 still decodes up to 1800 s.
    const long long seconds = maxSeconds >= kDefaultSeconds ? (long long)maxSeconds : kDefaultSeconds;
    const long long capacity = seconds * kRate;
    // The buffer grows with what is decoded instead of being allocated (and zeroed) at
    // full capacity: a 3-minute song needs 16 MB, not 160 MB.
    std::vector<float> pcm;
    if (!detail::decodeToPcm(path, pcm, capacity))
        return {};
    const long long l = (long long)pcm.size();
    if (l <= kRate)
        return {};

    if (l > kSegmentedAbove) {
        std::vector<std::vector<double>> results(kSegments);
        std::atomic<int> next{0};
        auto work = [&] {
            for (;;) {
                // Each index is handed out once, so each results slot has a single writer and
                // needs no lock.
                const int k = next.fetch_add(1);
                if (k >= kSegments)
                    return;
                // Neighbours compute their common border with the same formula, so no sample is
                // lost or used twice. With l = 1000005, segment 3 runs from 300001 to 400002 and
                // segment 4 starts at 400002.
                const long long from = k * l / kSegments;
                const long long to = k == kSegments - 1 ? l : (k + 1) * l / kSegments;
                // An exception leaving a thread's function would end the process.
                try {
                    results[size_t(k)] = analyseSegment(pcm.data() + from, to - from);
                } catch (const std::exception&) {
                    // Only this segment's values are lost.
                }
            }
        };
        {
            std::lock_guard lock(detectMutex());
            const int workers = PickWorkerCount(kSegments);
            std::vector<std::thread> pool;
            for (int i = 0; i < workers; ++i) {
                try {
                    pool.emplace_back(work);
                } catch (const std::system_error&) {
                    break; // fewer threads; the caller finishes what is left
                }
            }
            for (auto& t : pool)
                t.join();
            // A joined thread returned only once all indices were taken, so this call finds work
            // only when no thread was started.
            work();
        }
        std::vector<double> all;
        for (const auto& r : results)
            all.insert(all.end(), r.begin(), r.end());
        if (!all.empty())
            return detail::clusterSegments(std::move(all));
    }
    // The whole buffer: a song of 20 s or less, or a longer one none of whose segments
    // held enough on its own (the song as a whole still may).
    const PitchResult whole = matchBuffer(pcm.data(), l);
    if (whole.ok)
        return whole;

    // clear alone keeps the capacity; the samples are given back before the windows below decode
    // into buffers of their own.
    pcm.clear();
    pcm.shrink_to_fit();
    double duration = 0;
    if (auto decoder = Decoder::create(); decoder->open(path))
        duration = decoder->durationSeconds();
    // A 240 s song is tried at 0, 60, 120 and 180 s. If the decoder cannot open the file, duration
    // stays 0 and each window starts at 0.
    for (double fraction : {0.0, 0.25, 0.5, 0.75}) {
        const PitchResult r = detectWindow(path, fraction * duration, 45);
        if (r.ok)
            return r;
    }
    return {};
}

PitchResult PitchDetectorImpl::detectFast(const std::string& path)
{
    // The longer window decodes afresh, and gives matchBuffer more sound from which to reach its
    // minimum counts.
    const PitchResult first = detectWindow(path, 0, 3);
    return first.ok ? first : detectWindow(path, 0, 10);
}

PitchResult PitchDetectorImpl::detectWindow(const std::string& path, double startSec, int lenSec)
{
    try {
        // A start that is negative or not a number becomes 0.
        long long start = startSec > 0 ? (long long)(startSec * kRate) : 0;
        start = std::min(start, kMaxWindowStart);
        const long long length = lenSec > 0 ? (long long)lenSec * kRate : kDefaultWindow;
        std::vector<float> pcm;
        // There is no seek: everything before the window is decoded too, then skipped. A window of
        // 45 s from 60 s decodes 1323000 + 992250 = 2315250 samples, so late windows cost more
        // time and memory.
        if (!detail::decodeToPcm(path, pcm, start + length))
            return {};
        if (start >= (long long)pcm.size())
            return {};
        const long long n = (long long)pcm.size() - start;
        if (n <= kRate)
            return {};
        return matchBuffer(pcm.data() + start, n);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string PitchDetectorImpl::failureSummary(const std::string& path)
{
    std::vector<float> pcm;
    // decodeToPcm can succeed without delivering a sample, which is reported here as a failed
    // decode as well.
    if (!detail::decodeToPcm(path, pcm, kDefaultWindow) || pcm.empty())
        return "解码失败（文件可能损坏/格式异常）";
    if ((long long)pcm.size() <= kRate)
        return cformat("音频太短（约 %.1f 秒，不足 1 秒），无法判定基准音", double(pcm.size()) / kRate);
    std::vector<float> peaks;
    // Tuning is not matched again here, so the last text below holds only if a detection has
    // already failed.
    fftCollect(pcm.data(), int(pcm.size()), peaks);
    if (peaks.empty())
        return "无有效音频峰（疑似静音/纯噪声）";
    std::string summary = "谱峰 ";
    for (size_t i = 0; i < peaks.size() && i < 6; ++i)
        summary += cformat("%.1fHz ", double(peaks[i]));
    return summary + "→ 不在标准调律系（疑似自由调律/其他音准），无法自动确定基准频率";
}

} // namespace

std::unique_ptr<PitchDetector> PitchDetector::create()
{
    return std::make_unique<PitchDetectorImpl>();
}

PitchResult detectThoroughly(const std::string& path)
{
    constexpr int kWindowSeconds = 45;
    auto detector = PitchDetector::create();
    const PitchResult whole = detector->detect(path, kWindowSeconds);
    // A result that is ok but has no positive pitch does not end the search.
    if (whole.ok && whole.hz > 0)
        return whole;
    double duration = 0;
    if (auto decoder = Decoder::create(); decoder->open(path))
        duration = decoder->durationSeconds();
    for (double fraction : {0.0, 0.25, 0.5, 0.75}) {
        const PitchResult r = detector->detectWindow(path, fraction * duration, kWindowSeconds);
        if (r.ok && r.hz > 0)
            return r;
    }
    return {};
}

namespace detail {

bool decodeToPcm(const std::string& path, std::vector<float>& out, long long maxSamples)
{
    out.clear();
    // Declared first: its summary line comes after every FFmpeg handle below is closed.
    FfmpegLogBudget logBudget(path);
    const FfmpegLogBudget::Scope logScope(&logBudget);
    avformat_network_init();
    int streamIndex = -1;
    // Declared before format, so that format has closed the copy before it is deleted.
    TemporaryFile copy; // removed when decoding ends, on every path
    int error = 0;
    ff::InputFormatPtr format = openAudio(path, streamIndex, &error);
    // As in the decoder: a copy under a plain name only where FFmpeg refused the name
    // (which on this platform it does not); never for a file it read and cannot decode.
    if (!format) {
        if (!ff::nameRefused(error))
            return false;
        copy = TemporaryFile::copyOf("aureld_", path);
        if (!copy.valid())
            return false;
        format = openAudio(copy.path(), streamIndex);
        if (!format)
            return false;
    }
    AVStream* stream = format->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return false;
    ff::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0
        || avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return false;
    if (!av_channel_layout_check(&ctx->ch_layout) || ctx->sample_rate <= 0 || ctx->ch_layout.nb_channels <= 0
        || ctx->sample_fmt == AV_SAMPLE_FMT_NONE)
        return false;

    std::fprintf(stderr, "[detect] decoding: %s\n", path.c_str());
    std::fflush(stderr);

    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    SwrContext* raw = nullptr;
    const int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, kRate, &ctx->ch_layout, ctx->sample_fmt,
                                       ctx->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&mono);
    // Takes ownership before rc is tested, so that each return below frees the resampler.
    ff::SwrPtr swr(raw);
    if (rc < 0 || !swr || swr_init(swr.get()) < 0)
        return false;

    ff::PacketPtr packet(av_packet_alloc());
    ff::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return false;
    std::vector<float> converted;
    auto use = [&](const AVFrame* f) {
        // The resampler was set up from the codec context's format, rate and channels; a frame
        // that differs from the context is dropped without ending the decode.
        if (f->nb_samples < 1 || f->nb_samples > kMaxFrameSamples || f->format != ctx->sample_fmt
            || f->sample_rate != ctx->sample_rate || f->ch_layout.nb_channels != ctx->ch_layout.nb_channels
            || !av_channel_layout_check(&f->ch_layout))
            return;
        // An upper bound that includes samples the resampler still holds from earlier frames; the
        // number really written is n.
        const int capacity = swr_get_out_samples(swr.get(), f->nb_samples);
        if (capacity <= 0)
            return;
        if (converted.size() < size_t(capacity))
            converted.resize(size_t(capacity));
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(converted.data())};
        const int n = swr_convert(swr.get(), dst, capacity, const_cast<const uint8_t**>(f->extended_data),
                                  f->nb_samples);
        if (n <= 0)
            return;
        // One packet can yield several frames, so the limit is applied here and not only in the
        // read loop. With maxSamples 66150, 66000 samples present and n = 512, 150 are taken; a
        // further frame of the packet adds none.
        const long long room = maxSamples - (long long)out.size();
        const long long take = std::min<long long>(n, room);
        for (long long i = 0; i < take; ++i) {
            const float v = converted[size_t(i)];
            out.push_back(std::isfinite(v) ? v : 0.0f);
        }
    };
    while ((long long)out.size() < maxSamples && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && avcodec_send_packet(ctx.get(), packet.get()) >= 0) {
            // Takes out all frames that are ready, since a codec with a full output refuses the
            // next packet.
            while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
                use(frame.get());
                av_frame_unref(frame.get());
            }
        }
        av_packet_unref(packet.get());
    }
    // A read error ends the loop just as the end of the file does, and what was decoded until then
    // counts. Callers must check the size of out.
    return true;
}

PitchResult clusterSegments(std::vector<double> values)
{
    PitchResult r;
    if (values.empty())
        return r;
    std::sort(values.begin(), values.end());
    const auto [begin, end] = longestRun(values);
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += values[i];
    r.ok = true;
    // The pitch is the lowest value of the winning run; its mean goes to auxHz. For 440, 440,
    // 440.2 and 443 the run has three values: hz 440, confidence 0.3, auxHz about 440.07. Ten
    // segments with two values each can reach 2.0.
    r.hz = r.shiftHz = float(values[begin]);
    r.confidence = float(double(end - begin) / kSegments);
    r.auxHz = float(sum / double(end - begin));
    return r;
}

} // namespace detail
} // namespace aurel
