// The robust measurement used before a re-tuned copy is written: the whole-file estimate
// re-checked on three to six separate segments of the song, each estimated on its own as
// the file estimation reads a 16-bit WAV file of it, from memory. Runs on the save thread
// or a batch worker; several may run at once, each with its own decoder and buffers. The
// song's start is decoded once for the whole-file estimate and the segments; a whole-file
// estimate that a lookup already holds for the song as it is now is taken instead of
// being made again.

#include "core/analysis/TuningRobust.h"

#include "core/analysis/SongReading.h"
#include "core/analysis/TuningFileEstimation.h"
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/audio/DecodedSong.h"
#include "core/config/DeveloperSwitches.h"
#include "core/files/DescriptorIo.h"
#include "core/text/CFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace aurel {
namespace {

constexpr int kDefaultSeconds = 90;
constexpr double kMinSongSeconds = 20;
constexpr double kLeadInSeconds = 5;     // segments start after the song's opening
constexpr int kMaxSegments = 6;
constexpr int kMinSegments = 3;
constexpr double kMaxSegmentSeconds = 20;
constexpr double kMinSegmentSeconds = 8;
constexpr int kSegmentEstimateSeconds = 20;
constexpr size_t kMinReferences = 4;

constexpr size_t kMinAlternatives = 3;
constexpr double kClusterReachCents = 10; // a cluster holds the values up to this far above its first
constexpr double kClusterWidthCents = 5;
constexpr size_t kMinClusterMembers = 2;
constexpr double kMirrorNearCents = 30;   // the mirror lies about a semitone from the median
constexpr double kMirrorFarCents = 120;
constexpr double kMirrorMinConfidence = 0.75;
constexpr double kMirrorMinSpreadCents = 3;
constexpr double kWideRangeHz = 10;

constexpr size_t kMaxWholeSongSamples = size_t(16) << 20;

constexpr size_t kWavHeaderBytes = 44;
constexpr size_t kWriteChunkSamples = 32768;

double cents(double a, double b)
{
    return 1200 * std::log2(a / b);
}

std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void putLe16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xff);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void putLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

int16_t toPcm16(float x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 1.0f)
        return 32767;
    if (x <= -1.0f)
        return -32767;
    return static_cast<int16_t>(std::lround(double(x) * 32767.0));
}

// writeSegmentWav, telling a name that is already taken (`clash`) from other failures.
bool writeWavExclusive(const std::string& pathUtf8, const float* frames, long long frameCount, int channels,
                       int sampleRate, bool& clash)
{
    clash = false;
    if (!frames || frameCount < 0 || channels < 1 || channels > 0xffff || sampleRate < 1)
        return false;
    const unsigned long long dataBytes = (unsigned long long)frameCount * (unsigned long long)channels * 2;
    const unsigned long long byteRate = (unsigned long long)sampleRate * (unsigned long long)channels * 2;
    if (dataBytes > 0xffffffffull - 36 || byteRate > 0xffffffffull || channels * 2 > 0xffff)
        return false; // beyond what a canonical WAV header can state

    const std::filesystem::path path = fsPath(pathUtf8);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        clash = (errno == EEXIST);
        return false;
    }

    unsigned char header[kWavHeaderBytes] = {};
    std::copy_n("RIFF", 4, header);
    putLe32(header + 4, uint32_t(dataBytes + 36));
    std::copy_n("WAVE", 4, header + 8);
    std::copy_n("fmt ", 4, header + 12);
    putLe32(header + 16, 16);
    putLe16(header + 20, 1); // PCM
    putLe16(header + 22, uint16_t(channels));
    putLe32(header + 24, uint32_t(sampleRate));
    putLe32(header + 28, uint32_t(byteRate));
    putLe16(header + 32, uint16_t(channels * 2));
    putLe16(header + 34, 16);
    std::copy_n("data", 4, header + 36);
    putLe32(header + 40, uint32_t(dataBytes));
    bool ok = fdio::writeAll(fd, header, sizeof header);

    const size_t samples = size_t(frameCount) * size_t(channels);
    std::vector<unsigned char> chunk(std::min(samples, kWriteChunkSamples) * 2);
    for (size_t done = 0; ok && done < samples;) {
        const size_t n = std::min(samples - done, kWriteChunkSamples);
        for (size_t i = 0; i < n; ++i)
            putLe16(chunk.data() + 2 * i, uint16_t(toPcm16(frames[done + i])));
        ok = fdio::writeAll(fd, chunk.data(), n * 2);
        done += n;
    }
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

// A segment's sample as its 16-bit WAV file gives it back: the value the decoder makes
// of the stored integer, exactly (a power-of-two scale).
float throughPcm16(float x)
{
    return float(toPcm16(x)) * (1.0f / 32768.0f);
}

} // namespace

namespace detail {

SegmentPlan robustSegmentPlan(double durationSeconds)
{
    const double e = durationSeconds - kLeadInSeconds;
    if (!(e > 0))
        return {};
    if (e / kMaxSegments >= kMaxSegmentSeconds)
        return {kMaxSegments, kMaxSegmentSeconds};
    for (int k = kMaxSegments; k >= kMinSegments; --k) {
        if (e / k >= kMinSegmentSeconds)
            return {k, e / k};
    }
    return {};
}

bool writeSegmentWav(const std::string& pathUtf8, const float* frames, long long frameCount, int channels,
                     int sampleRate)
{
    bool clash = false;
    return writeWavExclusive(pathUtf8, frames, frameCount, channels, sampleRate, clash);
}

TuningEstimate estimateSegment(const float* frames, long long frameCount, int channels, int rate)
{
    if (!frames || frameCount < 1 || channels < 1 || rate < 1)
        return {};
    // The file estimation of the segment's WAV file reads it as one window of
    // kSegmentEstimateSeconds (a segment is never longer), and the absolute reading reads
    // it whole: both take every frame of it, mixed to mono.
    const long long taken = std::min<long long>(frameCount, (long long)kSegmentEstimateSeconds * rate);
    std::vector<float> mono(static_cast<size_t>(taken));
    std::vector<float> frame(static_cast<size_t>(channels));
    for (long long i = 0; i < taken; ++i) {
        const float* in = frames + size_t(i) * size_t(channels);
        for (int c = 0; c < channels; ++c)
            frame[size_t(c)] = throughPcm16(in[c]);
        mono[size_t(i)] = monoOf(frame.data(), channels);
    }
    return estimateMonoAudio(mono.data(), taken, mono.data(), frameCount, taken, rate);
}

TuningDecision decideFromSegments(const TuningEstimate& whole, std::vector<double> references,
                                  std::vector<double> alternatives)
{
    auto unusable = [](double hz) { return !(hz > 0) || !std::isfinite(hz); };
    std::erase_if(references, unusable);
    std::erase_if(alternatives, unusable);
    if (references.size() < kMinReferences)
        return TuningService::decide(whole);

    std::sort(references.begin(), references.end());
    const double lo = references.front();
    const double hi = references.back();
    const double median = references[references.size() / 2];
    const double halfRange = 600 * std::log2(hi / lo);

    // The segments' other solutions: the largest run of values within 10 cents above its
    // first. When they agree closely on a value about a semitone from the median, the
    // segments have seen through the mirror that the whole-file reading fell into.
    size_t clusterFirst = 0, clusterLast = 0, clusterSize = 0;
    if (alternatives.size() >= kMinAlternatives) {
        std::sort(alternatives.begin(), alternatives.end());
        for (size_t s = 0; s < alternatives.size(); ++s) {
            size_t e = s;
            while (e + 1 < alternatives.size() && cents(alternatives[e + 1], alternatives[s]) <= kClusterReachCents)
                ++e;
            if (e - s + 1 > clusterSize) {
                clusterFirst = s;
                clusterLast = e;
                clusterSize = e - s + 1;
            }
        }
    }
    double mirrorHz = 0;
    if (clusterSize >= kMinClusterMembers
        && cents(alternatives[clusterLast], alternatives[clusterFirst]) <= kClusterWidthCents) {
        const double c = alternatives[(clusterFirst + clusterLast) / 2];
        const double distance = std::abs(cents(c, median));
        if (distance > kMirrorNearCents && distance < kMirrorFarCents)
            mirrorHz = c;
    }

    TuningEstimate segmented = whole;
    segmented.ok = true;
    segmented.noReference = false;
    segmented.ambiguous = false;
    if (mirrorHz > 0) {
        segmented.refHz = mirrorHz;
        segmented.altHz = median;
        segmented.confidence = std::max(kMirrorMinConfidence, whole.confidence);
        segmented.spreadCents = std::max(halfRange, kMirrorMinSpreadCents);
        TuningDecision decision = TuningService::decide(segmented);
        decision.message += "（分段复核：" + std::to_string(clusterSize) + " 段同解 " + fixedDecimal(mirrorHz, 1)
            + "Hz，据此定基准）";
        return decision;
    }
    segmented.refHz = median;
    if (hi - lo > kWideRangeHz)
        segmented.spreadCents = std::max(halfRange, whole.spreadCents);
    return TuningService::decide(segmented);
}

} // namespace detail

TuningDecision TuningService::detectRobust(const std::string& pathUtf8, int seconds)
{
    return detectRobust(pathUtf8, seconds, {});
}

TuningDecision TuningService::detectRobust(const std::string& pathUtf8, int seconds, const KnownEstimate& known,
                                           DecodedSong* wholeSong)
{
    if (wholeSong)
        *wholeSong = {};
    // Diagnostics only; the switch changes nothing else.
    const bool debug = switches().robustDebug();
    if (seconds < 1)
        seconds = kDefaultSeconds;

    detail::SongReading song;
    if (!song.open(pathUtf8))
        return decide({});
    const int rate = song.rate();
    const int channels = song.channels();
    const double duration = song.durationSeconds();
    const detail::SegmentPlan plan
        = duration < kMinSongSeconds ? detail::SegmentPlan{} : detail::robustSegmentPlan(duration);
    // The segments' part of the song: at most 6 x 20 + 5 = 125 s from its start.
    const double segmentsLength = plan.count > 0 ? std::min(plan.count * plan.seconds + kLeadInSeconds, duration) : 0;

    std::optional<TuningEstimate> whole;
    if (known)
        whole = known(pathUtf8, TuningOffsetEstimator::estimateFileAnalysis(seconds));
    if (whole) {
        if (whole->ok && whole->refHz > 0 && plan.count > 0)
            song.readStart(segmentsLength, true);
    } else {
        whole = detail::estimateSong(song, seconds, segmentsLength);
    }
    song.close();
    if (!whole->ok || whole->refHz <= 0)
        return decide(*whole);
    if (plan.count == 0) {
        if (debug && duration >= kMinSongSeconds) {
            const std::string line = "[robust] skip: dur=" + fixedDecimal(duration, 1)
                + " segLen=" + fixedDecimal((duration - kLeadInSeconds) / kMinSegments, 1) + " too short\n";
            std::fputs(line.c_str(), stderr);
        }
        return decide(*whole);
    }

    // The blocks a read of the segments' length from the start delivers, whole.
    const std::vector<float>& audio = song.startInterleaved();
    const long long bufferFrames
        = std::min((long long)(audio.size() / size_t(channels)), song.startFrames(segmentsLength));
    std::vector<double> references, alternatives;
    for (int i = 0; i < plan.count; ++i) {
        const double startSeconds = kLeadInSeconds + i * plan.seconds;
        const long long startFrame = (long long)(rate * startSeconds);
        if (startFrame >= bufferFrames)
            break;
        const long long frames = std::min((long long)(rate * plan.seconds), bufferFrames - startFrame);
        if (frames < rate / 2)
            continue; // under half a second: nothing to judge
        const TuningEstimate s = detail::estimateSegment(audio.data() + startFrame * channels, frames, channels, rate);
        const bool usable = s.ok && s.refHz > 0;
        if (debug) {
            const std::string line = "[robust] seg" + std::to_string(i) + " start=" + fixedDecimal(startSeconds, 1)
                + " frames=" + std::to_string(frames) + " ok=" + (usable ? "1" : "0") + " conv=" + (s.ok ? "1" : "0")
                + " ref=" + fixedDecimal(s.refHz, 2) + " alt=" + fixedDecimal(s.altHz, 2)
                + " conf=" + fixedDecimal(s.confidence, 2) + "\n";
            std::fputs(line.c_str(), stderr);
        }
        if (usable) {
            references.push_back(s.refHz);
            if (s.altHz > 0)
                alternatives.push_back(s.altHz);
        }
    }

    TuningDecision decision = detail::decideFromSegments(*whole, std::move(references), std::move(alternatives));
    // A song the segments' read took to its end is handed on whole (up to 64 MB of
    // samples), so that the copy does not decode it a second time.
    if (wholeSong)
        *wholeSong = song.takeWholeSong(kMaxWholeSongSamples);
    return decision;
}

} // namespace aurel
