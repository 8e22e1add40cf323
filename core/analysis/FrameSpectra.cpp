#include "core/analysis/FrameSpectra.h"

#include "core/analysis/FFT.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace aurel::detail {
namespace {

constexpr double kFrameSeconds = 0.37;
constexpr int kMinFrame = 2048;
constexpr double kMinFrameRms = 0.006;

enum : signed char { kUnknown = 0, kGated = 1, kReady = 2 };

} // namespace

BandBins bandBins(int frameSize, int rate, double loHz, double hiHz)
{
    const double df = double(rate) / frameSize;
    return {std::max(1, int(std::floor(loHz / df))), std::min(int(std::ceil(hiHz / df)), frameSize / 2 - 2)};
}

int FrameSpectra::frameSizeFor(int rate)
{
    const long long target = std::llround(kFrameSeconds * rate);
    if (target <= 1)
        return 0;
    long long n = 2;
    while (n < target)
        n <<= 1;
    return n < kMinFrame || n > INT_MAX ? 0 : int(n);
}

FrameSpectra::FrameSpectra(const float* mono, long long frames, int rate, bool keep)
    : mono_(mono), frames_(frames), n_(rate > 0 ? frameSizeFor(rate) : 0), keep_(keep)
{
    if (n_ == 0 || !mono_ || frames_ < n_)
        return;
    count_ = (frames_ - n_) / hop() + 1;
    const BandBins estimator = bandBins(n_, rate, kEstimatorBandLoHz, kEstimatorBandHiHz);
    const BandBins absolute = bandBins(n_, rate, kAbsoluteBandLoHz, kAbsoluteBandHiHz);
    band_ = {std::min(estimator.lo, absolute.lo), std::max(estimator.hi, absolute.hi)};
    if (band_.hi < band_.lo) {
        count_ = 0;
        return;
    }
    width_ = band_.hi - band_.lo + 1;
    window_.resize(size_t(n_));
    for (int i = 0; i < n_; ++i)
        window_[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n_ - 1)));
    re_.resize(size_t(width_));
    im_.resize(size_t(width_));
    work_.resize(2 * size_t(n_));
    current_.resize(size_t(width_));
    if (keep_)
        state_.assign(size_t(count_), kUnknown);
}

void FrameSpectra::shareStart(FrameSpectra& source, long long samples)
{
    if (source.n_ != n_ || source.band_.lo != band_.lo || source.band_.hi != band_.hi)
        return; // another rate: nothing in common
    source_ = &source;
    sharedSamples_ = samples;
}

const float* FrameSpectra::frame(long long index)
{
    if (index < 0 || index >= count_)
        return nullptr;
    const long long start = index * hop();
    if (source_ && start + n_ <= sharedSamples_ && index < source_->count_)
        return source_->frame(index);
    if (!keep_)
        return analyse(index, current_.data()) ? current_.data() : nullptr;
    signed char& state = state_[size_t(index)];
    if (state == kUnknown) {
        if (kept_.empty())
            kept_.resize(size_t(count_) * size_t(width_));
        state = analyse(index, kept_.data() + size_t(index) * size_t(width_)) ? kReady : kGated;
    }
    return state == kReady ? kept_.data() + size_t(index) * size_t(width_) : nullptr;
}

bool FrameSpectra::analyse(long long index, float* out)
{
    const int N = n_;
    const float* x = mono_ + index * hop();
    const Gate gate = gateOf(x, N);
    if (gate == Gate::Below)
        return false;
    const float magScale = 2.0f / float(N);
    // Only the band is read, so only the band is transformed. The band transform takes
    // the first stage's imaginary parts to be zero, which holds for finite samples; a
    // frame with samples beyond any audio (infinite or not a number) is transformed whole
    // and gives what it always gave.
    if (gate == Gate::Finite)
        FFT::transformRealBand(x, window_.data(), N, band_.lo, band_.hi, re_.data(), im_.data(), work_.data());
    else
        fullTransform(x, N);
    for (int k = 0; k < width_; ++k)
        out[k] = magScale * std::sqrt(re_[size_t(k)] * re_[size_t(k)] + im_[size_t(k)] * im_[size_t(k)]);
    return true;
}

FrameSpectra::Gate FrameSpectra::gateOf(const float* x, int n)
{
    // The gate compares the RMS of the frame, its energy summed in order, with 0.006. The
    // energy is first summed in eight parts (independent sums, several times faster); the
    // two sums differ by far less than a millionth, so wherever the frame lies further
    // than that from the gate the quick sum decides as the ordered one would. Near the
    // gate, and for a frame whose sum is not finite, the ordered sum decides.
    constexpr int kParts = 8;
    double parts[kParts] = {};
    int i = 0;
    for (; i + kParts <= n; i += kParts) {
        for (int p = 0; p < kParts; ++p)
            parts[p] += double(x[i + p]) * double(x[i + p]);
    }
    double quick = 0;
    for (const double p : parts)
        quick += p;
    for (; i < n; ++i)
        quick += double(x[i]) * double(x[i]);
    const double gate = kMinFrameRms * kMinFrameRms * n;
    constexpr double kMargin = 1e-6;
    if (std::isfinite(quick)) {
        if (quick < gate * (1 - kMargin))
            return Gate::Below;
        if (quick > gate * (1 + kMargin))
            return Gate::Finite;
    }
    double energy = 0;
    for (int j = 0; j < n; ++j)
        energy += double(x[j]) * double(x[j]);
    if (std::sqrt(energy / n) < kMinFrameRms)
        return Gate::Below;
    return std::isfinite(energy) ? Gate::Finite : Gate::NotFinite;
}

void FrameSpectra::fullTransform(const float* x, int n)
{
    std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        re[size_t(i)] = window_[size_t(i)] * x[i];
    // im is zero, as value-initialised.
    FFT::transform(re.data(), im.data(), n);
    std::copy(re.begin() + band_.lo, re.begin() + band_.hi + 1, re_.begin());
    std::copy(im.begin() + band_.lo, im.begin() + band_.hi + 1, im_.begin());
}

float largestIn(const float* magnitudes, int lo, int kLo, int kHi)
{
    float largest = 0;
    for (int k = kLo; k <= kHi; ++k)
        largest = std::max(largest, magnitudes[k - lo]);
    return largest;
}

} // namespace aurel::detail
