// Reading files for the offset estimator: estimateFile with its windows, re-check and
// merge, and the two absolute readings of the reference pitch. Every call owns its
// decoder and buffers and runs on the caller's thread (quick and precise measurement
// threads, the save thread, the segment re-check), so any number may run at once.

#include "core/analysis/TuningFileEstimation.h"

#include "core/analysis/BandSpectrum.h"
#include "core/analysis/PeakRefine.h"
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/audio/Decoder.h"
#include "core/config/DeveloperSwitches.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

namespace aurel {
namespace {

constexpr int kDefaultEstimateSeconds = 90;
constexpr int kDefaultAbsoluteSeconds = 60;   // also what estimateFile merges
constexpr double kMultiPointFactor = 1.5;     // a song must be this much longer than the read

constexpr double kRecheckBelowConfidence = 0.45;
constexpr double kYinWinsBelowConfidence = 0.3;
constexpr double kYinWinsAboveCents = 20;
constexpr double kAgreeWithinCents = 6;
constexpr double kYinMinConfidence = 0.5;
constexpr double kAgreedConfidence = 0.55;

constexpr double kMergeAgreeCents = 15;
constexpr double kConfidentEstimate = 0.6;
constexpr double kOverruledConfidence = 0.35;
constexpr double kOtherSolutionCents = 60;
constexpr double kRescuedConfidence = 0.4;
constexpr double kRescuedSpreadCents = 10;
constexpr double kUsableLowHz = 426;          // the semitone-mirror bounds of the estimator
constexpr double kUsableHighHz = 456;

constexpr double kModeBandLoHz = 55;
constexpr double kModeBandHiHz = 1300;
constexpr double kModeThreshold = 0.1;        // of the frame's largest band magnitude
constexpr int kHistBins = 100;                // one cent each, over one semitone
constexpr int kCentroidHalfBins = 2;
// The five bins around the mode must hold at least this share of all peak magnitude
// (three times the 5 % a flat spread gives them). Noise and rain-like ambience spread
// their peaks evenly over the semitone (at most about 11 % in these bins even for a
// single frame), and a reading taken from them would rescue an estimate the estimator
// rightly judged to have no reference; music keeps above 20 % down to -5 dB SNR.
constexpr double kMinModeShare = 0.15;

constexpr int kYinRate = 22050;
constexpr int kYinMinSamples = 4096;
constexpr int kYinFrame = 2048;
constexpr int kYinHop = 512;
constexpr size_t kYinWork = kYinRate / 80 + 8; // 283 doubles
constexpr double kYinMinFrameRms = 1e-4;
constexpr int kYinMinVoicedFrames = 30;

// A difference in cents less its nearest whole number of semitones, [-50, 50].
double semitoneRemainder(double cents)
{
    return cents - 100 * std::round(cents / 100);
}

// seconds x rate as a frame count that the estimator's int interface can take. Computed
// in 64 bits: 60 s at 48 kHz and more, times a channel count or a rate, overflows 32.
long long frameCapacity(int seconds, int rate)
{
    return std::min<long long>((long long)seconds * rate, INT_MAX);
}

// A file opened for the estimation: the decoder and its format. The decoder closes when
// this goes out of scope, on every return path.
struct OpenedFile {
    std::unique_ptr<Decoder> decoder = Decoder::create();
    int rate = 0;
    int channels = 0;

    bool open(const std::string& path)
    {
        if (!decoder->open(path))
            return false;
        rate = decoder->sampleRate();
        channels = decoder->channels();
        if (rate < 1 || channels < 1) {
            decoder->close();
            return false;
        }
        return true;
    }
};

// Decodes [startSeconds, startSeconds + lengthSeconds) and appends at most `quota` frames
// to `mono`, each the mean of its channels. Mixing here rather than in the estimator
// keeps the buffer at one channel: the mean is computed exactly as estimatePcm computes
// it, so the estimate is the same, and a multi-channel file at a high rate does not need
// channels x seconds x rate floats. Returns the frames appended. The collector never
// stops the decoder; the decode call's own length bound ends the read.
long long decodeMono(Decoder& decoder, double startSeconds, double lengthSeconds, long long quota,
                     std::vector<float>& mono)
{
    long long taken = 0;
    const FrameCallback collect = [&](const float* block, int frames, int channels) {
        if (!block || frames <= 0 || channels <= 0)
            return;
        const long long take = std::min<long long>(quota - taken, frames);
        if (take <= 0)
            return;
        for (long long i = 0; i < take; ++i) {
            const float* frame = block + size_t(i) * size_t(channels);
            if (channels == 1) {
                mono.push_back(frame[0]);
                continue;
            }
            double sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += frame[c];
            mono.push_back(float(sum / channels));
        }
        taken += take;
    };
    decoder.decodeRange(startSeconds, lengthSeconds, collect);
    return taken;
}

// Up to `seconds` of the file from its start, mixed to mono; false when the file cannot
// be opened. The decoder is closed before this returns.
bool readMonoStart(const std::string& path, int seconds, std::vector<float>& mono, int& rate)
{
    OpenedFile file;
    if (!file.open(path))
        return false;
    rate = file.rate;
    const long long capacity = frameCapacity(seconds, file.rate);
    const double known = file.decoder->durationSeconds();
    mono.reserve(size_t(known > 0 ? std::min<long long>(capacity, std::llround((known + 1) * file.rate)) : capacity));
    decodeMono(*file.decoder, 0, seconds, capacity, mono);
    file.decoder->close();
    return true;
}

// The mode of the folded offsets of the strongest spectral peaks, as a reference in
// 427.5 ... 452.9 Hz; 0 when the audio gives none or its peaks show no mode.
double absoluteModeOfMono(const std::vector<float>& mono, int rate)
{
    // The estimator's frames, hop of half a frame.
    const int N = detail::BandSpectrum::frameSizeFor(rate);
    if (N == 0 || (long long)mono.size() < N)
        return 0;
    const double df = double(rate) / N;
    const int kLo = std::max(1, int(std::floor(kModeBandLoHz / df)));
    const int kHi = std::min(int(std::ceil(kModeBandHiHz / df)), N / 2 - 2);
    if (kLo + 8 >= kHi)
        return 0;

    detail::BandSpectrum spectrum(N, kLo, kHi);
    std::array<double, kHistBins> hist{};
    const long long frames = (long long)mono.size();

    for (long long start = 0; start + N <= frames; start += N / 2) {
        if (!spectrum.analyse(mono.data() + start))
            continue;
        auto m = [&](int k) { return spectrum.at(k); };
        const double threshold = kModeThreshold * spectrum.largest();
        for (int k = kLo + 1; k <= kHi - 1; ++k) {
            if (!(m(k) >= threshold && m(k) >= m(k - 1) && m(k) > m(k + 1)))
                continue;
            const double delta = std::clamp(parabolicPeakOffset(m(k - 1), m(k), m(k + 1)).value_or(0.0), -1.0, 1.0);
            const double hz = (k + delta) * df;
            const double folded = semitoneRemainder(1200 * std::log2(hz / 440));
            const int bin = std::clamp(int(std::floor(folded + 50)), 0, kHistBins - 1);
            hist[size_t(bin)] += m(k);
        }
    }

    std::array<double, kHistBins> smooth{};
    for (int j = 0; j < kHistBins; ++j) {
        smooth[size_t(j)] = 0.25 * hist[size_t((j + kHistBins - 1) % kHistBins)] + 0.5 * hist[size_t(j)]
            + 0.25 * hist[size_t((j + 1) % kHistBins)];
    }
    int e = 0;
    for (int j = 1; j < kHistBins; ++j) {
        if (smooth[size_t(j)] > smooth[size_t(e)])
            e = j;
    }
    if (smooth[size_t(e)] <= 1e-12)
        return 0;
    // Centroid over five bins; across the seam the centres run on (49.5, 50.5, ...) so
    // that a peak there is not pulled towards the middle of the semitone.
    double weight = 0, moment = 0;
    for (int j = -kCentroidHalfBins; j <= kCentroidHalfBins; ++j) {
        const double v = smooth[size_t((e + j + kHistBins) % kHistBins)];
        weight += v;
        moment += (e + j - 50 + 0.5) * v;
    }
    if (weight <= 1e-12)
        return 0;
    double mass = 0; // the smoothing keeps the histogram's total
    for (const double v : smooth)
        mass += v;
    if (weight < kMinModeShare * mass)
        return 0;
    return 440 * std::exp2(semitoneRemainder(moment / weight) / 1200);
}

// The circular mean, over one semitone, of the YIN fundamentals of the audio resampled
// to 22050 Hz; 0 when fewer than 30 frames are voiced.
double absoluteYinOfMono(const std::vector<float>& mono, int rate, double* confidence)
{
    const long long frames = (long long)mono.size();
    const long long M = frames * kYinRate / rate; // 64 bits: frames x 22050 exceeds 2^31
    if (M < kYinMinSamples)
        return 0;
    std::vector<float> x(static_cast<size_t>(M));
    for (long long i = 0; i < M; ++i) {
        const double p = double(i) * rate / kYinRate;
        const long long j = (long long)p;
        const double frac = p - double(j);
        x[size_t(i)] = float(mono[size_t(j)] * (1 - frac) + mono[size_t(std::min(j + 1, frames - 1))] * frac);
    }

    std::vector<double> work(kYinWork, 1.0);
    int count = 0;
    double total = 0, sumX = 0, sumY = 0;
    for (long long start = 0; start + kYinFrame <= M; start += kYinHop) {
        const float* f = x.data() + start;
        double energy = 0;
        for (int i = 0; i < kYinFrame; ++i)
            energy += double(f[i]) * double(f[i]);
        const double rms = std::sqrt(energy / kYinFrame);
        if (rms < kYinMinFrameRms)
            continue;
        const double f0 = yinF0One(f, kYinFrame, kYinRate, work.data());
        if (!(f0 > 0))
            continue;
        // One semitone is one turn, so notes of any pitch class vote for the same offset.
        const double phi = semitoneRemainder(1200 * std::log2(f0 / 440)) * std::numbers::pi / 50;
        ++count;
        total += rms;
        sumX += rms * std::cos(phi);
        sumY += rms * std::sin(phi);
    }
    if (count < kYinMinVoicedFrames || total <= 1e-9)
        return 0;
    const double theta = std::atan2(sumY, sumX);
    if (confidence)
        *confidence = std::hypot(sumX, sumY) / total;
    return 440 * std::exp2((theta * 50 / std::numbers::pi) / 1200);
}

// Makes `hz` the estimate's reference; inside the estimator's unambiguous range that
// also clears the semitone-mirror flag.
void takeReference(TuningEstimate& e, double hz)
{
    e.refHz = hz;
    e.centsFrom440 = 1200 * std::log2(hz / 440);
    e.offsetCents = semitoneRemainder(e.centsFrom440);
    if (hz >= kUsableLowHz && hz <= kUsableHighHz)
        e.ambiguous = false;
}

} // namespace

namespace detail {

std::vector<EstimationWindow> estimationWindows(double durationSeconds, int seconds, bool multiPoint, int points)
{
    if (multiPoint && durationSeconds > 0 && durationSeconds > kMultiPointFactor * seconds && points > 1) {
        std::vector<EstimationWindow> windows;
        const double length = double(seconds) / points;
        const double span = std::max(0.0, durationSeconds - length);
        for (int i = 0; i < points; ++i)
            windows.push_back({i * span / (points - 1), length});
        return windows;
    }
    return {{0, double(seconds)}};
}

bool wantsYinRecheck(const TuningEstimate& spectral)
{
    return spectral.ok && !spectral.noReference && spectral.confidence < kRecheckBelowConfidence;
}

TuningEstimate resolveYinRecheck(TuningEstimate spectral, TuningEstimate yin)
{
    if (!yin.ok || yin.noReference || !(yin.refHz > 0))
        return spectral;
    const double gap = std::abs(semitoneRemainder(spectral.centsFrom440 - yin.centsFrom440));
    if (spectral.confidence < kYinWinsBelowConfidence && gap > kYinWinsAboveCents) {
        yin.confidence = std::max(yin.confidence, kYinMinConfidence);
        return yin;
    }
    if (gap <= kAgreeWithinCents)
        spectral.confidence = kAgreedConfidence;
    return spectral;
}

void mergeAbsoluteMode(TuningEstimate& e, double absoluteHz)
{
    if (!(absoluteHz > 0))
        return;
    e.absoluteHz = absoluteHz;
    if (e.ok && e.refHz > 0) {
        const double previous = e.refHz;
        const double disagreement = std::abs(semitoneRemainder(1200 * std::log2(absoluteHz / previous)));
        if (disagreement > kMergeAgreeCents) {
            if (e.confidence >= kConfidentEstimate) {
                e.altHz = absoluteHz;
                return;
            }
            takeReference(e, absoluteHz);
            e.altHz = previous;
            e.confidence = std::min(e.confidence, kOverruledConfidence);
            return;
        }
        // The reading agrees modulo a semitone. Taking it clears the mirror flag of an
        // estimate near the seam, so such a song is shifted by the reading rather than
        // refused; the estimate's own solution stays as the other one when it lies a
        // semitone away.
        takeReference(e, absoluteHz);
        e.confidence = std::max(e.confidence, kConfidentEstimate);
        if (std::abs(1200 * std::log2(previous / absoluteHz)) > kOtherSolutionCents)
            e.altHz = previous;
        return;
    }
    if (absoluteHz >= kUsableLowHz && absoluteHz <= kUsableHighHz) {
        takeReference(e, absoluteHz);
        e.ok = true;
        e.noReference = false;
        e.confidence = kRescuedConfidence;
        e.rmsCents = std::max(e.rmsCents, kRescuedSpreadCents);
        e.spreadCents = std::max(e.spreadCents, kRescuedSpreadCents);
    }
}

} // namespace detail

TuningEstimate TuningOffsetEstimator::estimateFile(const std::string& pathUtf8, int seconds)
{
    if (seconds < 1)
        seconds = kDefaultEstimateSeconds;
    std::vector<float> mono;
    int rate = 0;
    {
        OpenedFile file;
        if (!file.open(pathUtf8))
            return {};
        rate = file.rate;
        const long long capacity = frameCapacity(seconds, rate);
        const double duration = file.decoder->durationSeconds();
        const auto windows = detail::estimationWindows(duration, seconds, switches().multiPointEstimation(),
                                                       switches().estimationPoints());
        // The buffer grows as the windows fill it; a short song does not reserve the
        // whole read.
        mono.reserve(size_t(duration > 0 ? std::min<long long>(capacity, std::llround((duration + 1) * rate))
                                         : capacity));
        long long filled = 0;
        for (const detail::EstimationWindow& w : windows) {
            const long long quota = std::min(capacity - filled, (long long)(w.lengthSeconds * rate));
            if (quota < 1)
                break;
            filled += decodeMono(*file.decoder, w.startSeconds, w.lengthSeconds, quota, mono);
        }
        file.decoder->close();
    }
    if (mono.empty())
        return {};

    const int frames = int(mono.size());
    const bool spectralKernel = false, yinKernel = true;
    TuningEstimate estimate = estimatePcm(mono.data(), frames, 1, rate, &spectralKernel);
    if (switches().yinRecheck() && detail::wantsYinRecheck(estimate)) {
        TuningEstimate yin = estimatePcm(mono.data(), frames, 1, rate, &yinKernel);
        estimate = detail::resolveYinRecheck(std::move(estimate), std::move(yin));
    }
    // The merge reads the file's start with its own decoder and buffer; this one is
    // released first so that the two are never held at once.
    mono = {};
    if (switches().absoluteMerge())
        detail::mergeAbsoluteMode(estimate, absoluteModeHz(pathUtf8, kDefaultAbsoluteSeconds));
    return estimate;
}

double TuningOffsetEstimator::absoluteModeHz(const std::string& pathUtf8, int seconds)
{
    if (seconds < 1)
        seconds = kDefaultAbsoluteSeconds;
    std::vector<float> mono;
    int rate = 0;
    if (!readMonoStart(pathUtf8, seconds, mono, rate) || mono.empty())
        return 0;
    return absoluteModeOfMono(mono, rate);
}

double TuningOffsetEstimator::absoluteYinHz(const std::string& pathUtf8, int seconds, double* confidence)
{
    if (confidence)
        *confidence = 0;
    if (seconds < 1)
        seconds = kDefaultAbsoluteSeconds;
    std::vector<float> mono;
    int rate = 0;
    if (!readMonoStart(pathUtf8, seconds, mono, rate) || mono.empty())
        return 0;
    return absoluteYinOfMono(mono, rate, confidence);
}

} // namespace aurel
