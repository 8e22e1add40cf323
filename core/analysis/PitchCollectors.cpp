#include "core/analysis/PitchCollectors.h"

#include "core/analysis/FFT.h"
#include "core/analysis/PeakRefine.h"
#include "core/analysis/YinDifference.h"
#include "core/config/DeveloperSwitches.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <unordered_set>

namespace aurel {
namespace {

// YIN frames: 2048 samples, hop 512, lags up to 275 (80.2 Hz at 22050 Hz).
constexpr int kYinFrame = 2048;
constexpr int kYinHop = 512;
constexpr int kYinMaxLag = 275;
constexpr int kYinFirstDipLag = 22;      // 1002 Hz: the first dip may not lie above this
constexpr double kYinDipThreshold = 0.15;
// The shared work buffer of one collector call; the per-frame one of AUREL_YIN_ALLOC.
constexpr int kYinSharedWork = 281;
constexpr int kYinOwnWork = 277;

// Probe points: twenty windows of +-5 s around evenly spread centres.
constexpr int kProbes = 20;
constexpr int kProbeHalfWidth = 110250;
constexpr int kProbeMinLength = 2080;

constexpr float kMinF0 = 80.0f;
constexpr float kMaxF0 = 2000.0f;
constexpr int kEnoughValues = 50;
constexpr double kClarityLadder[] = {0.5, 0.3, 0.1};

// fftCollect's search band: 179 = 60.2 Hz up to (not including) 5944 = 2000 Hz.
constexpr int kPeakLoBin = 179;
constexpr int kPeakHiBin = 5944;
constexpr int kPeaksPerFrame = 6;
constexpr float kPeakFloorOfFirst = 0.001f;
constexpr int kPeakClearBins = 8;
constexpr double kBinHz = 0.3364563; // 22050 / 65536

struct YinValue {
    float f0 = 0;
    double clarity = 0;
};

// One YIN frame of kYinFrame samples. work[0 .. kYinMaxLag + 1] must hold 1.0 outside the
// lags this call writes (1 .. kYinMaxLag), which the caller's fill guarantees.
YinValue yinFrameWith(const float* x, double* work)
{
    int globalLag = 1;
    const double globalMin = detail::YinDifference::compute(x, kYinFrame, kYinMaxLag, work, globalLag);

    int chosen = 0;
    for (int tau = kYinFirstDipLag; tau < kYinMaxLag; ++tau) {
        if (work[tau] < kYinDipThreshold && work[tau] < work[tau - 1] && work[tau] < work[tau + 1]) {
            chosen = tau;
            break;
        }
    }
    bool refine = true;
    if (chosen == 0) {
        chosen = globalLag;
        refine = globalLag != kYinMaxLag; // no right neighbour to fit through
    }
    double lag = chosen;
    if (refine) {
        const std::optional<double> delta = parabolicPeakOffset(work[chosen - 1], work[chosen], work[chosen + 1]);
        if (delta && *delta > -1 && *delta < 1)
            lag += *delta;
    }
    YinValue v;
    v.f0 = float(kCollectorRate / lag);
    v.clarity = 1 - globalMin;
    return v;
}

// With `ownWork` (the switch AUREL_YIN_ALLOC) the frame allocates its own work buffer
// instead of reusing the collector's. The numbers are the same; the switch is there for
// memory diagnosis.
YinValue yinFrame(const float* x, double* sharedWork, bool ownWork)
{
    if (ownWork) {
        std::vector<double> own(kYinOwnWork, 1.0);
        return yinFrameWith(x, own.data());
    }
    return yinFrameWith(x, sharedWork);
}

} // namespace

int yinCollect(const float* pcm, int n, std::vector<float>& out)
{
    if (!pcm || n < kProbeMinLength)
        return 0;

    // Frame positions in probe order, each position once: neighbouring probes overlap,
    // and a position they share is evaluated once and can add its value once.
    std::vector<int> starts;
    std::unordered_set<int> seen;
    for (int i = 0; i < kProbes; ++i) {
        const int centre = int(((i + 0.5) / kProbes) * n);
        const int lo = std::max(0, centre - kProbeHalfWidth);
        const int hi = std::min(n, centre + kProbeHalfWidth);
        const int length = hi - lo;
        if (length < kProbeMinLength)
            continue;
        const int usable = length / kYinHop * kYinHop;
        for (int s = lo; s + kYinFrame <= lo + usable; s += kYinHop) {
            if (seen.insert(s).second)
                starts.push_back(s);
        }
    }
    if (starts.empty())
        return 0;

    // The YIN result of a position is kept from its first evaluation; later passes of
    // the ladder only compare it with a lower clarity threshold.
    struct Frame {
        YinValue value;
        bool evaluated = false;
        bool appended = false;
    };
    std::vector<Frame> frames(starts.size());
    std::vector<double> work(kYinSharedWork, 1.0);
    const bool ownWork = switches().yinAllocPerFrame();

    int total = 0;
    for (const double threshold : kClarityLadder) {
        int appended = 0;
        for (size_t f = 0; f < starts.size(); ++f) {
            Frame& frame = frames[f];
            if (frame.appended)
                continue;
            if (!frame.evaluated) {
                frame.value = yinFrame(pcm + starts[f], work.data(), ownWork);
                frame.evaluated = true;
            }
            const float f0 = frame.value.f0;
            if (f0 > 0 && f0 >= kMinF0 && f0 <= kMaxF0 && frame.value.clarity >= threshold) {
                out.push_back(f0);
                frame.appended = true;
                ++appended;
            }
        }
        total += appended;
        if (appended >= kEnoughValues)
            break;
    }
    return total;
}

double frameRms(const float* x, int n)
{
    if (!x || n < 1)
        return 0;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / n);
}

void collectorSpectrum(const float* frame, float* re, float* im)
{
    // The Hann window, computed once per process (thread-safe static initialisation)
    // instead of one cosine per sample and frame. Never destroyed: a measurement thread
    // left running at quit may still use it while the process exits.
    static const std::vector<float>* const window = [] {
        constexpr double kStep = 2 * std::numbers::pi / (kCollectorFftSize - 1);
        auto* w = new std::vector<float>(kCollectorFftSize, 0.0f);
        for (int i = 1; i < kCollectorFftSize; ++i)
            (*w)[size_t(i)] = float(0.5 - 0.5 * std::cos(kStep * i));
        return w;
    }();
    re[0] = 0;
    im[0] = 0;
    for (int i = 1; i < kCollectorFftSize; ++i) {
        re[i] = (*window)[size_t(i)] * frame[i];
        im[i] = 0;
    }
    FFT::transform(re, im, kCollectorFftSize);
}

double collectorPeakHz(const float* re, const float* im, int k)
{
    double hz = k * double(kCollectorRate) / kCollectorFftSize;
    const double left = collectorPower(re, im, k - 1);
    const double mid = collectorPower(re, im, k);
    const double right = collectorPower(re, im, k + 1);
    if (const std::optional<double> delta = parabolicPeakOffset(left, mid, right))
        hz += *delta * kBinHz;
    return hz;
}

int fftCollect(const float* pcm, int n, std::vector<float>& out)
{
    if (!pcm || n < kCollectorFftSize)
        return 0;
    std::vector<float> re(kCollectorFftSize), im(kCollectorFftSize);
    int appended = 0;
    const int frames = n / kCollectorFftSize;
    for (int f = 0; f < frames; ++f) {
        const float* x = pcm + size_t(f) * kCollectorFftSize;
        if (frameRms(x, kCollectorFftSize) < kCollectorMinRms)
            continue;
        collectorSpectrum(x, re.data(), im.data());
        float first = 0;
        for (int peak = 0; peak < kPeaksPerFrame; ++peak) {
            int bin = kPeakLoBin;
            float best = collectorPower(re.data(), im.data(), bin);
            for (int k = kPeakLoBin + 1; k < kPeakHiBin; ++k) {
                const float p = collectorPower(re.data(), im.data(), k);
                if (p > best) {
                    best = p;
                    bin = k;
                }
            }
            if (!(best > 0))
                break;
            if (peak == 0)
                first = best;
            else if (best < kPeakFloorOfFirst * first)
                break;
            out.push_back(float(collectorPeakHz(re.data(), im.data(), bin)));
            ++appended;
            // Clear the peak's neighbourhood so the next search finds another partial.
            const int lo = std::max(kPeakLoBin, bin - kPeakClearBins);
            const int hi = std::min(kPeakHiBin, bin + kPeakClearBins);
            for (int k = lo; k <= hi; ++k) {
                re[size_t(k)] = 0;
                im[size_t(k)] = 0;
            }
        }
    }
    return appended;
}

} // namespace aurel
