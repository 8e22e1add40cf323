#include "core/analysis/TuningShift.h"

#include "core/analysis/FFT.h"
#include "core/analysis/PeakRefine.h"
#include "core/audio/Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace aurel {
namespace {

// Long-term spectrum: frames of 131072 samples (about 3 s at 44.1 kHz, a bin every
// 0.34 Hz) give bins fine enough for a 2-cent grid down to 80 Hz.
constexpr int kFrame = 131072;
constexpr int kHop = kFrame / 2;
constexpr double kSpectrumLoHz = 64;
constexpr double kSpectrumHiHz = 2600;
constexpr double kPowerFloor = 1e-12;
constexpr size_t kMinSpectrumBins = 51;
constexpr double kMinRangeSeconds = 1;
constexpr double kStartMarginSeconds = 5; // a file ending this close to the start is read from 0 s

// Log-frequency grid: 2 cents a step from 80 Hz to just under 2 kHz.
constexpr int kGridPoints = 2787;
constexpr double kGridBaseHz = 80;
constexpr double kGridStepCents = 2;
constexpr int kEnvelopeHalfWidth = 75; // points each side of the local mean (+-150 cents)
// Correlation scores this close to a straight line give the best lag no finer place.
constexpr double kFlatScoreCurvature = 1e-9;
// A detrended grid whose RMS is below this (log10 power units) has no structure to match.
constexpr double kFlatGridRms = 1e-6;

// Correlation search.
constexpr int kMaxLagSteps = 80;       // +-160 cents
constexpr size_t kMinGridPoints = 200;
constexpr int kRivalSteps = 10;        // 20 cents
constexpr double kRivalMargin = 0.03;
constexpr double kAbsentCorrelation = -9;

// Acceptance of the first window and agreement between windows.
constexpr double kQuickCorrelation = 0.35;
constexpr double kQuickCents = 5;
constexpr double kAgreeCents = 8;

struct LagScore {
    int lag = 0;
    double correlation = 0;
};

// The duration a decoder reports for a file; 0 when it does not open or does not know.
double durationOf(const std::string& pathUtf8)
{
    const auto decoder = Decoder::create();
    if (!decoder->open(pathUtf8))
        return 0;
    const double seconds = decoder->durationSeconds();
    decoder->close();
    return seconds;
}

} // namespace

namespace detail {

bool welchSp(const std::string& pathUtf8, double startSeconds, double lengthSeconds,
             std::vector<double>& frequencies, std::vector<double>& logPower)
{
    frequencies.clear();
    logPower.clear();
    if (!std::isfinite(startSeconds) || !std::isfinite(lengthSeconds))
        return false;

    const auto decoder = Decoder::create();
    if (!decoder->open(pathUtf8))
        return false;
    const int rate = decoder->sampleRate();
    const int channels = decoder->channels();
    const double duration = decoder->durationSeconds();
    if (rate <= 0 || channels <= 0 || duration <= 0) {
        decoder->close();
        return false;
    }

    const double start = std::max(0.0, startSeconds);
    const double from = duration < start + kStartMarginSeconds ? 0.0 : start;
    const double length = std::min(lengthSeconds, duration - from);
    if (length < kMinRangeSeconds) {
        decoder->close();
        return false;
    }

    // The decoder may deliver a little past the bound (whole frames); both files of a
    // window are cut to the same number of samples.
    const size_t capacity = size_t(length * rate);
    std::vector<float> mono;
    mono.reserve(capacity);
    decoder->decodeRange(from, length, [&mono, capacity](const float* frames, int frameCount, int ch) {
        for (int i = 0; i < frameCount && mono.size() < capacity; ++i) {
            const float* f = frames + size_t(i) * size_t(ch);
            float sum = 0;
            for (int c = 0; c < ch; ++c)
                sum += f[c];
            mono.push_back(sum / float(ch));
        }
    });
    decoder->close();
    if (mono.size() < size_t(kFrame))
        return false;

    std::vector<float> window(kFrame);
    for (int i = 0; i < kFrame; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kFrame - 1)));

    // Only the bins of the spectrum's range are read: kLo ... kHi.
    auto inRange = [rate](int k) {
        const double f = double(rate) * k / kFrame;
        return !(f < kSpectrumLoHz || f > kSpectrumHiHz);
    };
    int kLo = 1;
    while (kLo < kFrame / 2 && !inRange(kLo))
        ++kLo;
    int kHi = kFrame / 2 - 1;
    while (kHi >= kLo && !inRange(kHi))
        --kHi;
    if (kHi < kLo)
        return false;
    // The transform of only those bins takes every sample to be finite; audio with an
    // infinite sample or one that is not a number is transformed whole, as it always was.
    const bool finite = std::all_of(mono.begin(), mono.end(), [](float x) { return std::isfinite(x); });

    std::vector<double> power(size_t(kFrame / 2 + 1), 0.0);
    std::vector<float> re(kFrame), im(kFrame), work(2 * size_t(kFrame));
    int frameCount = 0;
    for (size_t pos = 0; pos + size_t(kFrame) <= mono.size(); pos += size_t(kHop)) {
        if (finite) {
            FFT::transformRealBand(mono.data() + pos, window.data(), kFrame, kLo, kHi, re.data() + kLo,
                                   im.data() + kLo, work.data());
        } else {
            for (size_t i = 0; i < size_t(kFrame); ++i) {
                re[i] = mono[pos + i] * window[i];
                im[i] = 0;
            }
            FFT::transform(re.data(), im.data(), kFrame);
        }
        for (int k = kLo; k <= kHi; ++k)
            power[size_t(k)] += double(re[size_t(k)]) * re[size_t(k)] + double(im[size_t(k)]) * im[size_t(k)];
        ++frameCount;
    }

    for (int k = 1; k < kFrame / 2; ++k) {
        const double f = double(rate) * k / kFrame;
        if (f < kSpectrumLoHz || f > kSpectrumHiHz)
            continue;
        frequencies.push_back(f);
        logPower.push_back(std::log10(power[size_t(k)] / frameCount + kPowerFloor));
    }
    return frequencies.size() >= kMinSpectrumBins;
}

std::vector<double> toLogGrid(const std::vector<double>& frequencies, const std::vector<double>& values)
{
    if (frequencies.empty() || values.size() != frequencies.size())
        return {};

    std::vector<double> grid(kGridPoints);
    for (int i = 0; i < kGridPoints; ++i) {
        const double f = kGridBaseHz * std::exp2(kGridStepCents * i / 1200);
        const size_t j = size_t(std::lower_bound(frequencies.begin(), frequencies.end(), f) - frequencies.begin());
        if (j == 0) {
            grid[size_t(i)] = values.front();
        } else if (j >= frequencies.size()) {
            grid[size_t(i)] = values.back();
        } else {
            const double f0 = frequencies[j - 1], f1 = frequencies[j];
            const double w = (f - f0) / std::max(1e-9, f1 - f0);
            grid[size_t(i)] = values[j - 1] + w * (values[j] - values[j - 1]);
        }
    }

    // Remove the spectral envelope: what remains is the pattern of partials, which a
    // pitch shift moves along the grid while equalisation and level changes do not.
    std::vector<double> prefix(size_t(kGridPoints) + 1, 0.0);
    for (size_t i = 0; i < grid.size(); ++i)
        prefix[i + 1] = prefix[i] + grid[i];
    std::vector<double> detrended(grid.size());
    for (int i = 0; i < kGridPoints; ++i) {
        const int lo = std::max(0, i - kEnvelopeHalfWidth);
        const int hi = std::min(kGridPoints - 1, i + kEnvelopeHalfWidth);
        const double localMean = (prefix[size_t(hi) + 1] - prefix[size_t(lo)]) / (hi - lo + 1);
        detrended[size_t(i)] = grid[size_t(i)] - localMean;
    }

    double mean = 0;
    for (const double v : detrended)
        mean += v;
    mean /= double(detrended.size());
    double squares = 0;
    for (double& v : detrended) {
        v -= mean;
        squares += v * v;
    }
    const double rms = std::sqrt(squares / double(detrended.size()));
    // A flat spectrum would correlate equally at every lag and yield an arbitrary shift.
    if (rms < kFlatGridRms)
        return {};
    for (double& v : detrended)
        v /= rms + 1e-12;
    return detrended;
}

WindowShift shiftBetweenGrids(const std::vector<double>& source, const std::vector<double>& written)
{
    const size_t n = source.size();
    if (n < kMinGridPoints || written.size() != n)
        return {};

    std::vector<LagScore> scores;
    scores.reserve(2 * kMaxLagSteps + 1);
    for (int lag = -kMaxLagSteps; lag <= kMaxLagSteps; ++lag) {
        const size_t overlap = n - size_t(std::abs(lag));
        if (2 * overlap < n)
            continue;
        // source[k + lag] against written[k] wherever both exist.
        const size_t kFrom = lag < 0 ? size_t(-lag) : 0;
        const size_t kTo = lag > 0 ? n - size_t(lag) : n;
        double sum = 0;
        for (size_t k = kFrom; k < kTo; ++k)
            sum += source[size_t(std::ptrdiff_t(k) + lag)] * written[k];
        scores.push_back({lag, sum / double(overlap)});
    }
    if (scores.empty())
        return {};

    std::vector<LagScore> ranked = scores;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const LagScore& a, const LagScore& b) { return a.correlation > b.correlation; });
    const int best = ranked.front().lag;
    const double c = ranked.front().correlation;
    double rival = kAbsentCorrelation;
    for (const LagScore& s : ranked) {
        if (std::abs(s.lag - best) >= kRivalSteps) {
            rival = s.correlation;
            break;
        }
    }

    auto at = [&scores](int lag) {
        for (const LagScore& s : scores)
            if (s.lag == lag)
                return s.correlation;
        return kAbsentCorrelation;
    };
    const double below = at(best - 1);
    const double above = at(best + 1);
    const double offset = std::clamp(parabolicPeakOffset(below, c, above, kFlatScoreCurvature).value_or(0.0), -1.0, 1.0);

    if (c < -1)
        return {};
    WindowShift result;
    result.ok = true;
    // A written file that is higher matches the source at a negative lag.
    result.cents = -kGridStepCents * (best + offset);
    result.correlation = (rival > -1 && c - rival < kRivalMargin) ? c / 2 : c;
    return result;
}

WindowShift measureAt(const std::string& sourcePath, const std::string& writtenPath, double startSeconds,
                      double lengthSeconds)
{
    std::vector<double> frequencies, logPower;
    if (!welchSp(sourcePath, startSeconds, lengthSeconds, frequencies, logPower))
        return {};
    const std::vector<double> source = toLogGrid(frequencies, logPower);
    if (!welchSp(writtenPath, startSeconds, lengthSeconds, frequencies, logPower))
        return {};
    const std::vector<double> written = toLogGrid(frequencies, logPower);
    return shiftBetweenGrids(source, written);
}

} // namespace detail

ShiftMeasure TuningShift::measure(const std::string& sourcePath, const std::string& writtenPath,
                                  double startSeconds, double lengthSeconds, double expectedCents)
{
    const detail::WindowShift first = detail::measureAt(sourcePath, writtenPath, startSeconds, lengthSeconds);
    if (first.ok && first.correlation >= kQuickCorrelation && std::abs(first.cents - expectedCents) <= kQuickCents) {
        ShiftMeasure m;
        m.ok = true;
        m.cents = first.cents;
        m.correlation = first.correlation;
        m.windows = m.agreeing = 1;
        return m;
    }

    // The first window did not confirm the expectation: look at the middle and the end
    // of the song as well, as far as its length allows.
    const double d = durationOf(sourcePath);
    const double start = startSeconds, len = lengthSeconds;
    std::vector<double> starts;
    if (d > start + 2 * len + 10)
        starts = {start, start + 0.45 * (d - start - len), std::max(start, d - len - 8)};
    else if (d > start + len + 10)
        starts = {start, std::max(start, d - len - 5)};
    else
        starts = {start};

    // The window at `start` was measured above; the measurement is deterministic, so its
    // result is reused rather than decoded again.
    std::vector<detail::WindowShift> kept;
    if (first.ok)
        kept.push_back(first);
    for (size_t i = 1; i < starts.size(); ++i) {
        const detail::WindowShift w = detail::measureAt(sourcePath, writtenPath, starts[i], len);
        if (w.ok)
            kept.push_back(w);
    }
    if (kept.empty())
        return {};

    size_t best = 0;
    for (size_t i = 1; i < kept.size(); ++i)
        if (kept[i].correlation > kept[best].correlation)
            best = i;
    std::vector<double> shifts;
    double correlation = 0;
    for (const detail::WindowShift& w : kept) {
        if (std::abs(w.cents - kept[best].cents) <= kAgreeCents) {
            shifts.push_back(w.cents);
            correlation = std::max(correlation, w.correlation);
        }
    }
    std::sort(shifts.begin(), shifts.end());
    ShiftMeasure m;
    m.ok = true;
    m.cents = shifts[shifts.size() / 2];
    for (const double s : shifts)
        m.spreadCents = std::max(m.spreadCents, std::abs(s - m.cents));
    m.correlation = correlation;
    m.windows = m.agreeing = int(shifts.size());
    return m;
}

} // namespace aurel
