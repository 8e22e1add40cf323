/*
 * Measures how far a recording's pitches sit from the 440 Hz semitone grid and turns that offset
 * into a reference pitch. estimatePcm checks its input, mixes it to mono and passes it with its
 * spectra to detail::estimateMono, which does the work. There, each usable frame yields spectral
 * peaks, or one median fundamental from yinF0One; these become weighted offsets within one
 * semitone. A smoothed circular histogram gives a coarse offset, which the raw observations
 * refine. Folding loses the semitone, so a table of weighted candidates picks it afterwards, and
 * the last steps grade the result. The order matters: the RMS width sets the candidate fit, and
 * the ambiguity test caps the peak ratio before confidence is computed.
 */
#include "core/analysis/TuningOffsetEstimator.h"

#include "core/analysis/EstimateMono.h"
#include "core/analysis/FrameSpectra.h"
#include "core/analysis/PeakRefine.h"
#include "core/analysis/YinDifference.h"
#include "core/config/DeveloperSwitches.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace aurel {
namespace {

// Candidate reference pitches and their prior weights (only the ratios matter). 440 and
// 432 carry most of the prior; the rest are historical and regional tunings.
constexpr std::array<double, 21> kCandHz = {410.0, 415.3, 420.0, 421.0, 425.0, 427.5, 430.0,
                                            432.0, 435.0, 438.0, 440.0, 442.5, 445.0, 448.0,
                                            451.0, 452.0, 455.0, 458.0, 462.0, 466.2, 470.0};
// Parallel to kCandHz by index, so an entry added or moved in one table must be added or moved in
// the other.
constexpr std::array<double, 21> kCandPrior = {0.01, 0.02, 0.02, 0.02, 0.02, 0.01, 0.02,
                                               0.3,  0.03, 0.03, 0.45, 0.03, 0.02, 0.02,
                                               0.02, 0.02, 0.01, 0.01, 0.01, 0.02, 0.01};

constexpr double kBandLoHz = detail::kEstimatorBandLoHz;
constexpr double kBandHiHz = detail::kEstimatorBandHiHz;
constexpr double kMinBandMagnitude = 1e-9; // a frame needs a band magnitude above this
constexpr double kNoiseFlatness = 0.015848931924611134; // 10^-1.8
constexpr double kMedianFactor = 4;
constexpr double kLargestFactor = 0.1;
constexpr size_t kMaxFramePeaks = 60;      // more than this is a noise-like spectrum
constexpr int kYinSubFrame = 2048;
constexpr int kYinSubHop = 1024;
constexpr double kFoldBelow = 0.9;         // a fundamental lies below 0.9 x its harmonic
constexpr int kFoldMaxHarmonic = 8;
// Relative to the harmonic number: 1.5 % is about 26 cents either way.
constexpr double kFoldTolerance = 0.015;
constexpr size_t kObservationReserve = 4096;

// The bin width of one cent is built into the conversions: floor(offset + 50) gives the bin and
// bin - 50 + 0.5 its centre. Changing the count alone would break both.
constexpr int kHistBins = 100;             // one cent each, over one semitone
constexpr int kSmoothHalfTaps = 7;
constexpr double kSmoothSigmaBins = 2.5;
constexpr double kRefineWindowCents = 8;
constexpr double kRefineSigmaCents = 3.5;
constexpr double kRmsWindowCents = 15;
constexpr double kMinRmsCents = 2;
constexpr int kPeakNeighbourBins = 3;
constexpr int kPeakSeparationBins = 7;
constexpr size_t kHistPeaks = 3;
constexpr double kSupportCents = 5;
// At 100 cents the factor is about 0.044. With a folded offset near zero, 415.3 Hz therefore
// scores about 0.02 x 0.044 = 0.0009 against 0.45 for 440 Hz, though both fit the offset equally
// well.
constexpr double kCandidateWidth = 3200;   // exp(-c^2/3200): the distance-from-440 prior

constexpr double kMirrorLowHz = 426;
constexpr double kMirrorHighHz = 456;
constexpr double kMirrorEdgeCents = 45;
constexpr double kSemitoneUp = 1.0594630943592953;
constexpr double kSemitoneDown = 0.9438743126816935;

struct Observation {
    double offset; // cents, [-50, 50)
    double weight;
};

struct FramePeak {
    double hz;
    double magnitude;
};

// 1200 log2(hz/440) folded into one semitone, [-50, 50).
double foldedOffset(double hz)
{
    // 432 Hz lies at -31.8 cents and stays there. 415.3 Hz lies at -100.02: adding 50 gives
    // -50.02, the negative remainder is lifted to 49.98, and the result is -0.02, practically the
    // offset of 440 Hz.
    double c = std::fmod(1200 * std::log2(hz / 440) + 50, 100);
    if (c < 0)
        c += 100;
    if (c >= 100) // -tiny + 100 rounds up to 100
        c -= 100;
    return c - 50;
}

// A difference in cents reduced to the nearest multiple of 100 (the wrap of the
// folded offset).
double wrapCents(double d)
{
    // For example, 97 becomes -3: offsets of 48 and -49 are three cents apart, not 97.
    return d - 100 * std::round(d / 100);
}

// Bins 2 and 98 are 4 apart, because bin 99 is followed by bin 0.
int circularBinDistance(int a, int b)
{
    const int d = std::abs(a - b);
    return std::min(d, kHistBins - d);
}

} // namespace

// Takes the first clear dip of the difference function, or the lag reported by
// YinDifference::compute when there is none, and refines it between samples with a parabola.
double yinF0One(const float* x, int n, int sampleRate, double* work)
{
    if (!x || !work || n < 2 || sampleRate <= 0)
        return 0;
    // Lags are periods in samples: at 44100 Hz the search runs from 44 (about 1 kHz) to 551 (80
    // Hz). The lower limit of 2 keeps work[tau - 1] inside the buffer, and n - 1 keeps the lag
    // shorter than the frame.
    const int minLag = std::max(2, sampleRate / 1000);
    const int maxLag = std::min(sampleRate / 80, n - 1);
    if (minLag + 1 >= maxLag)
        return 0;
    // This is the highest entry written here, at most sampleRate/80 + 1, which is why the buffer
    // needs sampleRate/80 + 2 doubles.
    work[maxLag + 1] = 1;

    int globalLag = 1;
    const double globalMin = detail::YinDifference::compute(x, n, maxLag, work, globalLag);

    int chosen = 0;
    for (int tau = minLag; tau < maxLag; ++tau) {
        // The search stops at the first dip and not the deepest, since a periodic signal also dips
        // at multiples of its period and a later one would read an octave or more too low.
        if (work[tau] < 0.15 && work[tau] < work[tau - 1] && work[tau] < work[tau + 1]) {
            chosen = tau;
            break;
        }
    }
    if (chosen == 0)
        chosen = globalLag;
    if (globalMin > 0.7) // clarity below 0.3
        return 0;

    double lag = chosen;
    if (chosen > 0 && chosen < maxLag) {
        // The neighbours on both sides are needed, hence the range check above. An offset of a
        // whole sample or more is dropped and the integer lag stands.
        const std::optional<double> delta = parabolicPeakOffset(work[chosen - 1], work[chosen], work[chosen + 1]);
        if (delta && *delta > -1 && *delta < 1)
            lag += *delta;
    }
    return sampleRate / lag;
}

TuningEstimate TuningOffsetEstimator::estimatePcm(const float* pcm, int frames, int channels, int sampleRate,
                                                  const bool* useYin)
{
    if (!pcm || frames <= 0 || channels <= 0 || sampleRate <= 0)
        return {};
    // AUREL_EST_KERNEL=yin makes YIN the kernel of calls that do not choose one.
    const bool yin = useYin ? *useYin : switches().yinKernel();
    const int N = detail::FrameSpectra::frameSizeFor(sampleRate);
    if (N == 0 || frames < N)
        return {};
    const detail::BandBins band = detail::bandBins(N, sampleRate, kBandLoHz, kBandHiHz);
    // Leaves at least ten bins in the band; estimateMono applies the same test for callers that
    // enter there.
    if (band.lo + 8 >= band.hi)
        return {};

    std::vector<float> mono(static_cast<size_t>(frames));
    if (channels == 1) {
        std::copy(pcm, pcm + frames, mono.begin());
    } else {
        // The index is widened to size_t so that frames x channels cannot overflow int in a long
        // recording.
        for (size_t i = 0; i < size_t(frames); ++i) {
            const float* frame = pcm + i * size_t(channels);
            double sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += frame[c];
            mono[i] = float(sum / channels);
        }
    }
    detail::FrameSpectra spectra(mono.data(), frames, sampleRate, false);
    return detail::estimateMono(mono.data(), frames, sampleRate, yin, spectra);
}

namespace detail {

// Expects spectra to cover this same mono audio at this rate with a hop of N / 2, because frames
// are fetched by start / hop. A different frame size gives the default record.
TuningEstimate estimateMono(const float* mono, int frames, int sampleRate, bool yin, FrameSpectra& spectra)
{
    TuningEstimate est;
    if (!mono || frames <= 0 || sampleRate <= 0)
        return est;
    const int N = FrameSpectra::frameSizeFor(sampleRate);
    if (N == 0 || frames < N || spectra.frameSize() != N)
        return est;
    const int hop = N / 2;

    const double df = double(sampleRate) / N;
    const BandBins band = bandBins(N, sampleRate, kBandLoHz, kBandHiHz);
    const int kLo = band.lo;
    const int kHi = band.hi;
    if (kLo + 8 >= kHi)
        return est;
    const int nBins = kHi - kLo + 1;

    std::vector<double> yinWork;
    // Filled with 1.0 once for the whole run, as yinF0One reads entry 0 as the value at lag 0. The
    // size exceeds the sampleRate/80 + 2 it requires.
    if (yin)
        yinWork.assign(size_t(sampleRate / 80 + 8), 1.0);

    std::vector<float> magOrder(static_cast<size_t>(nBins));
    std::vector<FramePeak> framePeaks;
    std::vector<double> yinValues;
    std::vector<Observation> obs;
    obs.reserve(kObservationReserve);
    int noiseFrames = 0;
    int frameCount = 0;

    // start is 64 bits wide so that start + N cannot overflow when frames is near the int limit.
    for (long long start = 0; start + N <= frames; start += hop) {
        const float* x = mono + start;
        // The frame's band from kLo on; frames below the RMS gate or without band energy
        // are left out.
        const float* spectrum = spectra.frame(start / hop);
        if (!spectrum)
            continue;
        // Index 0 of spectrum is bin spectra.lo(), so the pointer is moved to make band[0] bin
        // kLo.
        const float* band = spectrum + (kLo - spectra.lo());
        const float largest = largestIn(spectrum, spectra.lo(), kLo, kHi);
        // Written as a negation so that a NaN is rejected too. Frames skipped here count neither
        // as noise nor as used, so silence does not change noiseFraction.
        if (!(largest > kMinBandMagnitude))
            continue;
        auto m = [&](int k) { return double(band[k - kLo]); };

        framePeaks.clear();
        if (!yin) {
            // Noise gate: a flat spectrum has no partials worth folding.
            double logSum = 0, sum = 0;
            for (int k = kLo; k <= kHi; ++k) {
                // The small addend keeps the logarithm finite for an empty bin.
                const double p = m(k) * m(k) + 1e-20;
                logSum += std::log(p);
                sum += p;
            }
            // Geometric over arithmetic mean of the power: 1 for a perfectly flat spectrum, near 0
            // when a few partials hold the energy.
            const double flatness = std::exp(logSum / nBins) / (sum / nBins);
            if (flatness > kNoiseFlatness) {
                ++noiseFrames;
                continue;
            }

            // nth_element reorders its input, and the peak search below still needs the bins in
            // order, so the median is taken from a copy.
            magOrder.assign(band, band + nBins);
            std::nth_element(magOrder.begin(), magOrder.begin() + nBins / 2, magOrder.end());
            const double median = magOrder[size_t(nBins / 2)];
            // With a largest bin of 1.0, a median of 0.02 gives max(0.08, 0.1) = 0.1, while a
            // raised floor of 0.05 gives 0.2.
            const double threshold = std::max(kMedianFactor * median, kLargestFactor * largest);
            for (int k = kLo + 1; k <= kHi - 1; ++k) {
                // The left comparison admits equality and the right one does not, so two equal
                // neighbouring bins give one peak instead of two or none.
                if (!(m(k) >= threshold && m(k) >= m(k - 1) && m(k) > m(k + 1)))
                    continue;
                const double delta = std::clamp(parabolicPeakOffset(m(k - 1), m(k), m(k + 1)).value_or(0.0), -1.0, 1.0);
                const double hz = (k + delta) * df;
                if (hz < kBandLoHz || hz > kBandHiHz)
                    continue;
                framePeaks.push_back({hz, m(k)});
            }
            if (framePeaks.empty() || framePeaks.size() > kMaxFramePeaks)
                continue;
            // Strongest first, because the folding below stops at the first peak that fits: a
            // partial goes to the strongest suitable lower peak.
            std::stable_sort(framePeaks.begin(), framePeaks.end(),
                             [](const FramePeak& a, const FramePeak& b) { return a.magnitude > b.magnitude; });
        } else {
            // YIN kernel: the frame's one peak is the median fundamental of its sub-frames.
            yinValues.clear();
            for (int off = 0; off + kYinSubFrame <= N; off += kYinSubHop) {
                const double f0 = yinF0One(x + off, kYinSubFrame, sampleRate, yinWork.data());
                if (f0 > 0)
                    yinValues.push_back(f0);
            }
            // A single voiced sub-frame is not enough for a median; such a frame counts as noise,
            // as does one whose median leaves the band.
            if (yinValues.size() < 2) {
                ++noiseFrames;
                continue;
            }
            std::sort(yinValues.begin(), yinValues.end());
            const double median = yinValues[yinValues.size() / 2];
            if (median < kBandLoHz || median > kBandHiHz) {
                ++noiseFrames;
                continue;
            }
            framePeaks.push_back({median, 1.0});
        }

        for (const FramePeak& p : framePeaks) {
            // Harmonic folding: a partial that is a near-integer multiple (2 ... 8) of a
            // lower peak counts at that peak's frequency, which carries the note's pitch.
            double hz = p.hz;
            // With peaks at 220 and 1100 Hz the ratio is 5, so the upper one counts at 220 Hz,
            // offset 0. Unfolded it would enter at -13.7 cents, since a pure fifth harmonic lies
            // off the tempered grid. The weight remains that of the partial itself.
            for (const FramePeak& q : framePeaks) {
                if (&q == &p || !(q.hz < kFoldBelow * p.hz))
                    continue;
                const double ratio = p.hz / q.hz;
                const double r = std::round(ratio);
                if (r >= 2 && r <= kFoldMaxHarmonic && std::abs(ratio - r) / r < kFoldTolerance) {
                    hz = q.hz;
                    break;
                }
            }
            const double weight = p.magnitude < 1e-12 ? 1e-6 : std::sqrt(p.magnitude);
            obs.push_back({foldedOffset(hz), weight});
        }
        ++frameCount;
    }

    est.peakCount = int(obs.size());
    est.frameCount = frameCount;
    est.noiseFraction = frameCount + noiseFrames > 0 ? double(noiseFrames) / (frameCount + noiseFrames) : 0;
    // The counts and noiseFraction are already filled in, so a caller can still see why no
    // reference was found.
    if (obs.size() <= 2) {
        est.noReference = true;
        return est;
    }

    std::array<double, kHistBins> hist{};
    double total = 0;
    for (const Observation& o : obs) {
        // An offset of -31.8 falls in bin 18, whose centre is -31.5. The clamp guards the array
        // bounds.
        const int bin = std::clamp(int(std::floor(o.offset + 50)), 0, kHistBins - 1);
        hist[size_t(bin)] += o.weight;
        total += o.weight;
    }
    if (!(total > 0)) {
        est.noReference = true;
        return est;
    }

    // A Gaussian normalised to sum 1, so smoothing moves weight between bins without changing the
    // total.
    std::array<double, 2 * kSmoothHalfTaps + 1> taps{};
    double tapSum = 0;
    for (int i = -kSmoothHalfTaps; i <= kSmoothHalfTaps; ++i) {
        const double g = std::exp(-0.5 * (i / kSmoothSigmaBins) * (i / kSmoothSigmaBins));
        taps[size_t(i + kSmoothHalfTaps)] = g;
        tapSum += g;
    }
    for (double& g : taps)
        g /= tapSum;
    std::array<double, kHistBins> smooth{};
    for (int j = 0; j < kHistBins; ++j) {
        double s = 0;
        // The window wraps around the semitone. j + i can be as low as -7 and % keeps the sign in
        // C++, so kHistBins is added before the second remainder.
        for (int i = -kSmoothHalfTaps; i <= kSmoothHalfTaps; ++i)
            s += taps[size_t(i + kSmoothHalfTaps)] * hist[size_t(((j + i) % kHistBins + kHistBins) % kHistBins)];
        smooth[size_t(j)] = s;
    }

    int coarse = 0;
    for (int j = 1; j < kHistBins; ++j) {
        if (smooth[size_t(j)] > smooth[size_t(coarse)])
            coarse = j;
    }
    const double c0 = coarse - 50 + 0.5;

    // Refinement: a Gaussian-weighted mean of the observations within 8 cents of the
    // coarse peak, taken across the semitone seam.
    double refineWeight = 0, refineSum = 0;
    for (const Observation& o : obs) {
        const double d = wrapCents(o.offset - c0);
        if (std::abs(d) > kRefineWindowCents)
            continue;
        const double w = o.weight * std::exp(-0.5 * (d / kRefineSigmaCents) * (d / kRefineSigmaCents));
        refineWeight += w;
        // Averaging c0 + d and not the raw offset keeps the values on one side of the seam: for c0
        // = 49.5, an offset of -49 enters as 51.
        refineSum += w * (c0 + d);
    }
    if (refineWeight > 1e-12) {
        // Brings a mean beyond the seam back into range: 50.4 becomes -49.6.
        double folded = std::fmod(50 + refineSum / refineWeight, 100);
        if (folded < 0)
            folded += 100;
        if (folded >= 100)
            folded -= 100;
        est.offsetCents = folded - 50;
    } else {
        est.offsetCents = c0;
    }

    double rmsWeight = 0, rmsSum = 0;
    for (const Observation& o : obs) {
        const double d = wrapCents(o.offset - est.offsetCents);
        if (std::abs(d) > kRmsWindowCents)
            continue;
        rmsWeight += o.weight;
        rmsSum += o.weight * d * d;
    }
    // The floor of 2 cents also keeps sigma above zero in the candidate fit below, where it is a
    // divisor.
    est.rmsCents = rmsWeight > 1e-12 ? std::max(kMinRmsCents, std::sqrt(rmsSum / rmsWeight)) : kMinRmsCents;

    // Up to three separated peaks of the smoothed histogram, highest first.
    std::vector<int> localPeaks;
    for (int k = 0; k < kHistBins; ++k) {
        const double v = smooth[size_t(k)];
        if (!(v > 0))
            continue;
        bool peak = true;
        // Ties pass, so a flat top can report several neighbouring bins; the separation test
        // further down keeps only one of them.
        for (int d = 1; d <= kPeakNeighbourBins && peak; ++d) {
            peak = v >= smooth[size_t((k + d) % kHistBins)] && v >= smooth[size_t((k - d + kHistBins) % kHistBins)];
        }
        if (peak)
            localPeaks.push_back(k);
    }
    std::stable_sort(localPeaks.begin(), localPeaks.end(),
                     [&](int a, int b) { return smooth[size_t(a)] > smooth[size_t(b)]; });
    std::vector<int> taken;
    for (const int k : localPeaks) {
        if (taken.size() >= kHistPeaks)
            break;
        const bool close = std::any_of(taken.begin(), taken.end(),
                                       [&](int t) { return circularBinDistance(k, t) <= kPeakSeparationBins; });
        if (!close)
            taken.push_back(k);
    }
    // Heights are relative to the first peak, which is therefore exactly 1; the spread test at the
    // end relies on this.
    for (const int k : taken)
        est.peaks.emplace_back(k - 50 + 0.5, smooth[size_t(k)] / smooth[size_t(taken.front())]);

    // Which real reference explains the folded offset: each candidate is scored at the
    // point of the observed offset lattice nearest to it.
    const double sigma = est.rmsCents;
    size_t best = 0;
    std::array<double, kCandHz.size()> score{}, lattice{};
    for (size_t l = 0; l < kCandHz.size(); ++l) {
        const double c = 1200 * std::log2(kCandHz[l] / 440);
        // For an offset of -31.8, the candidate 432 Hz (-31.8) is compared at -31.8 and 458 Hz
        // (69.4) at 68.2. Both fit well, but with sigma 2 the prior and the distance factor leave
        // about 0.22 against 0.002.
        const double a = est.offsetCents + 100 * std::round((c - est.offsetCents) / 100);
        const double fit = std::exp(-(a - c) * (a - c) / (2 * sigma * sigma));
        lattice[l] = a;
        score[l] = kCandPrior[l] * std::exp(-c * c / kCandidateWidth) * fit;
        if (score[l] > score[best])
            best = l;
    }
    double second = 0;
    for (size_t l = 0; l < kCandHz.size(); ++l) {
        if (l != best)
            second = std::max(second, score[l]);
    }
    // The result is the measured lattice point, not the candidate's nominal pitch: the table only
    // decides which semitone is meant.
    est.centsFrom440 = lattice[best];
    est.refHz = 440 * std::exp2(est.centsFrom440 / 1200);
    // 99 stands for a winner without a measurable rival.
    est.peakRatio = second > 1e-12 ? score[best] / second : 99;

    // The offset is known only modulo a semitone: outside 426 ... 456 Hz, or at the edge
    // of the semitone, the solution one semitone away cannot be excluded.
    if (est.refHz < kMirrorLowHz) {
        est.ambiguous = true;
        est.altHz = est.refHz * kSemitoneUp;
    } else if (est.refHz > kMirrorHighHz) {
        est.ambiguous = true;
        est.altHz = est.refHz * kSemitoneDown;
    } else if (std::abs(est.offsetCents) > kMirrorEdgeCents) {
        // The alternative lies on the other side of 440 Hz: +47 cents is 452.1 Hz, with 426.7 Hz
        // as its mirror.
        est.ambiguous = true;
        est.altHz = est.refHz >= 440 ? est.refHz * kSemitoneDown : est.refHz * kSemitoneUp;
    }
    // The ratio only compares table candidates, so it must not vouch for a semitone that is in
    // doubt. At 0.5 it adds at most 0.05 to the confidence.
    if (est.ambiguous)
        est.peakRatio = std::min(est.peakRatio, 0.5);

    double supportWeight = 0;
    for (const Observation& o : obs) {
        if (std::abs(o.offset - est.offsetCents) <= kSupportCents)
            supportWeight += o.weight;
    }
    est.support = supportWeight / total;

    // With 19 observations or fewer the evidence must also be concentrated: support of at least
    // 0.8 and an RMS of at most 4 cents.
    const bool weak = est.support < 0.2 || (est.peakCount <= 19 && (est.support < 0.8 || est.rmsCents > 4));
    // The ratio term is full from 4 upwards. A ratio of 4, support 0.7 and RMS 3 give 0.4 + 0.21 +
    // 0.21 = 0.82; the same reading marked ambiguous gives (0.05 + 0.21 + 0.21) x 0.75 = 0.35.
    double confidence = 0.4 * std::min(1.0, 0.25 * est.peakRatio) + 0.3 * est.support
        + 0.3 * (1 - std::min(1.0, est.rmsCents / 10));
    if (est.ambiguous)
        confidence *= 0.75;
    if (weak)
        confidence *= 0.35;
    confidence = std::min(confidence, 1.0);
    // The comparison also turns a NaN into 0.
    est.confidence = confidence > 0 ? confidence : 0;

    // Spread: the RMS, or half the distance to a rival histogram peak nearly as high as
    // the first and 15 ... 50 cents away from it.
    double spread = std::max(kMinRmsCents, est.rmsCents);
    // Peaks at -30.5 and 10.5 cents with a second height of 0.85 are 41 apart and raise the spread
    // to 20.5. The distance is taken around the semitone, so it never exceeds 50.
    for (size_t i = 1; i < est.peaks.size(); ++i) {
        if (est.peaks[i].second < 0.8)
            continue;
        double d = std::fmod(std::abs(est.peaks[i].first - est.peaks.front().first), 100);
        d = std::min(d, 100 - d);
        if (d >= 15 && d <= 50)
            spread = std::max(spread, d / 2);
    }
    est.spreadCents = spread;
    // Set only here, after all fields are filled; the early returns above leave ok at its default.
    est.ok = true;
    return est;
}

} // namespace detail
} // namespace aurel
