// Reading files for the offset estimator: estimateFile with its windows, re-check and
// merge, and the two absolute readings of the reference pitch. Every call owns its
// decoder and buffers and runs on the caller's thread (quick and precise measurement
// threads, the save thread, the segment re-check), so any number may run at once.

#include "core/analysis/TuningFileEstimation.h"

#include "core/analysis/EstimateMono.h"
#include "core/analysis/EstimationRoom.h"
#include "core/analysis/FrameSpectra.h"
#include "core/analysis/PeakRefine.h"
#include "core/analysis/SongReading.h"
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
#include <string>
#include <vector>

namespace aurel {
namespace {

constexpr int kDefaultEstimateSeconds = 90;
// Part of the name of every file estimate (estimateFileAnalysis). Raise it with any
// change that gives an estimate other bits (the analysis fingerprint shows one), so that
// estimates stored before it are not taken for new ones.
constexpr int kEstimateVersion = 1;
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

constexpr double kModeBandLoHz = detail::kAbsoluteBandLoHz;
constexpr double kModeBandHiHz = detail::kAbsoluteBandHiHz;
constexpr double kMinBandMagnitude = 1e-9; // a frame needs a band magnitude above this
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

// The mode of the folded offsets of the strongest spectral peaks of the first `frames`
// samples that `spectra` was built on, as a reference in 427.5 ... 452.9 Hz; 0 when the
// audio gives none or its peaks show no mode.
double absoluteModeOf(detail::FrameSpectra& spectra, long long frames, int rate)
{
    // The estimator's frames, hop of half a frame.
    const int N = detail::FrameSpectra::frameSizeFor(rate);
    if (N == 0 || frames < N || spectra.frameSize() != N)
        return 0;
    const double df = double(rate) / N;
    const detail::BandBins bins = detail::bandBins(N, rate, kModeBandLoHz, kModeBandHiHz);
    const int kLo = bins.lo;
    const int kHi = bins.hi;
    if (kLo + 8 >= kHi)
        return 0;

    std::array<double, kHistBins> hist{};
    const int hop = N / 2;
    for (long long start = 0; start + N <= frames; start += hop) {
        const float* spectrum = spectra.frame(start / hop);
        if (!spectrum)
            continue;
        const float largest = detail::largestIn(spectrum, spectra.lo(), kLo, kHi);
        if (!(largest > kMinBandMagnitude))
            continue;
        auto m = [&](int k) { return double(spectrum[k - spectra.lo()]); };
        const double threshold = kModeThreshold * largest;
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
double absoluteYinOfMono(const float* mono, long long frames, int rate, double* confidence)
{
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

namespace detail {

TuningEstimate estimateMonoAudio(const float* estimated, long long estimatedFrames, const float* start,
                                 long long startFrames, long long sharedFrames, int rate)
{
    if (estimatedFrames < 1)
        return {};
    const int frames = int(std::min<long long>(estimatedFrames, INT_MAX));
    // The estimator's frames are kept for the re-check and for the absolute reading of the
    // start, which takes those within the common samples instead of transforming them again.
    FrameSpectra spectra(estimated, frames, rate, true);
    TuningEstimate estimate = estimateMono(estimated, frames, rate, false, spectra);
    if (switches().yinRecheck() && wantsYinRecheck(estimate)) {
        TuningEstimate yin = estimateMono(estimated, frames, rate, true, spectra);
        estimate = resolveYinRecheck(std::move(estimate), std::move(yin));
    }
    if (switches().absoluteMerge() && startFrames > 0) {
        FrameSpectra startSpectra(start, startFrames, rate, false);
        startSpectra.shareStart(spectra, std::min(sharedFrames, std::min<long long>(frames, startFrames)));
        mergeAbsoluteMode(estimate, absoluteModeOf(startSpectra, startFrames, rate));
    }
    return estimate;
}

namespace {

// Appends the windows after the first to `mono`, which holds the first, each after its
// seek and within its share of the `capacity` frames.
void appendWindows(SongReading& song, const std::vector<EstimationWindow>& windows, long long capacity,
                   std::vector<float>& mono)
{
    long long filled = (long long)mono.size();
    for (size_t i = 1; i < windows.size(); ++i) {
        const EstimationWindow& w = windows[i];
        const long long quota = std::min(capacity - filled, (long long)(w.lengthSeconds * song.rate()));
        if (quota < 1)
            break;
        filled += song.appendMonoWindow(w.startSeconds, w.lengthSeconds, quota, mono);
    }
}

// The song's room for the windows, holding the first `frames` of `start` and room for
// `capacity` frames in all.
std::vector<float>& windowsFrom(SongReading& song, const std::vector<float>& start, long long frames,
                                long long capacity)
{
    std::vector<float>& mono = song.windowsRoom();
    mono.clear();
    mono.reserve(size_t(std::max(0LL, capacity)));
    mono.insert(mono.end(), start.begin(), start.begin() + std::max(0LL, frames));
    return mono;
}

} // namespace

TuningEstimate estimateSong(SongReading& song, int seconds, double alsoStartSeconds)
{
    if (seconds < 1)
        seconds = kDefaultEstimateSeconds;
    const int rate = song.rate();
    const long long capacity = frameCapacity(seconds, rate);
    const DeveloperSwitches developer = switches();
    const auto windows =
        estimationWindows(song.durationSeconds(), seconds, developer.multiPointEstimation(), developer.estimationPoints());
    const bool merge = developer.absoluteMerge();

    // Every window begins at the start (the first window does) or after a seek. The
    // absolute reading of the start and what the caller also needs of it are one read
    // from the start on a fresh decoder.
    const EstimationWindow& first = windows.front();
    double startSeconds = alsoStartSeconds;
    if (merge)
        startSeconds = std::max(startSeconds, double(kDefaultAbsoluteSeconds));
    const auto absoluteFrames = [&] {
        return merge ? std::min(frameCapacity(kDefaultAbsoluteSeconds, rate), song.startFrames(kDefaultAbsoluteSeconds))
                     : 0LL;
    };
    const auto firstFrames = [&] {
        return std::min({capacity, (long long)(first.lengthSeconds * rate), song.startFrames(first.lengthSeconds)});
    };

    if (windows.size() == 1) {
        // One window: the estimate shares that read too, and so every frame with the
        // absolute reading.
        song.readStart(std::max(first.lengthSeconds, startSeconds), alsoStartSeconds > 0);
        const std::vector<float>& start = song.startMono();
        const long long estimated = std::max(0LL, firstFrames());
        const long long absolute = absoluteFrames();
        return estimateMonoAudio(start.data(), estimated, start.data(), absolute, std::min(estimated, absolute), rate);
    }

    if (song.seeksIndependently() || song.seeksAfterLastFrameOnly()) {
        // Several windows of a song whose seeks do not depend on what was read before
        // them, or only on the frame read last: one read from the start serves the first
        // window, the absolute reading and the caller, and the other windows follow after
        // their seeks (for the second kind, after the frame that a read of the first
        // window alone would have ended on has been decoded again).
        const double startRead = std::max(first.lengthSeconds, startSeconds);
        song.readStart(startRead, alsoStartSeconds > 0);
        if (!song.seeksIndependently() && startRead > first.lengthSeconds)
            song.endAsAReadOf(first.lengthSeconds);
        const std::vector<float>& start = song.startMono();
        std::vector<float>& mono = windowsFrom(song, start, firstFrames(), capacity);
        const long long firstRead = (long long)mono.size();
        appendWindows(song, windows, capacity, mono);
        const long long absolute = absoluteFrames();
        return estimateMonoAudio(mono.data(), (long long)mono.size(), start.data(), absolute,
                                 std::min(firstRead, absolute), rate);
    }

    // Several windows of another song: the first is read on its own, so that the seeks to
    // the others deliver what they always have; the read from the start follows on the
    // song opened again.
    song.readStart(first.lengthSeconds, false);
    std::vector<float>& mono = windowsFrom(song, song.startMono(), firstFrames(), capacity);
    const long long firstRead = (long long)mono.size();
    appendWindows(song, windows, capacity, mono);
    if (startSeconds > 0 && song.reopen())
        song.readStart(startSeconds, alsoStartSeconds > 0);
    else
        song.clearStart(); // nothing more to read, or the song is gone: no start
    const long long absolute = song.startMono().empty() ? 0 : absoluteFrames();
    // The first window and the start read are both fresh reads from the start: they
    // hold the same first samples.
    return estimateMonoAudio(mono.data(), (long long)mono.size(), song.startMono().data(), absolute,
                             std::min(firstRead, absolute), rate);
}

} // namespace detail

std::string TuningOffsetEstimator::estimateFileAnalysis(int seconds)
{
    if (seconds < 1)
        seconds = kDefaultEstimateSeconds;
    const DeveloperSwitches developer = switches();
    const int points = developer.multiPointEstimation() ? developer.estimationPoints() : 1;
    return "offset" + std::to_string(kEstimateVersion) + "/s" + std::to_string(seconds) + "/w" + std::to_string(points)
        + "/r" + (developer.yinRecheck() ? "1" : "0") + "/m" + (developer.absoluteMerge() ? "1" : "0");
}

TuningEstimate TuningOffsetEstimator::estimateFile(const std::string& pathUtf8, int seconds)
{
    EstimationRoom room;
    return estimateFile(pathUtf8, seconds, room);
}

TuningEstimate TuningOffsetEstimator::estimateFile(const std::string& pathUtf8, int seconds, EstimationRoom& room)
{
    detail::SongReading& song = room.reading();
    if (!song.open(pathUtf8))
        return {};
    const TuningEstimate estimate = detail::estimateSong(song, seconds, 0);
    song.close();
    return estimate;
}

double TuningOffsetEstimator::absoluteModeHz(const std::string& pathUtf8, int seconds)
{
    if (seconds < 1)
        seconds = kDefaultAbsoluteSeconds;
    detail::SongReading song;
    if (!song.open(pathUtf8))
        return 0;
    song.readStart(seconds, false);
    song.close();
    const long long frames = std::min(frameCapacity(seconds, song.rate()), song.startFrames(seconds));
    if (frames < 1)
        return 0;
    detail::FrameSpectra spectra(song.startMono().data(), frames, song.rate(), false);
    return absoluteModeOf(spectra, frames, song.rate());
}

double TuningOffsetEstimator::absoluteYinHz(const std::string& pathUtf8, int seconds, double* confidence)
{
    if (confidence)
        *confidence = 0;
    if (seconds < 1)
        seconds = kDefaultAbsoluteSeconds;
    detail::SongReading song;
    if (!song.open(pathUtf8))
        return 0;
    song.readStart(seconds, false);
    song.close();
    const long long frames = std::min(frameCapacity(seconds, song.rate()), song.startFrames(seconds));
    if (frames < 1)
        return 0;
    return absoluteYinOfMono(song.startMono().data(), frames, song.rate(), confidence);
}

} // namespace aurel
