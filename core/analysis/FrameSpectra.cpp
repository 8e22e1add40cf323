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
    re_.resize(size_t(n_));
    im_.resize(size_t(n_));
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
    double energy = 0;
    for (int i = 0; i < N; ++i)
        energy += double(x[i]) * double(x[i]);
    if (std::sqrt(energy / N) < kMinFrameRms)
        return false;
    for (int i = 0; i < N; ++i) {
        re_[size_t(i)] = window_[size_t(i)] * x[i];
        im_[size_t(i)] = 0;
    }
    FFT::transform(re_.data(), im_.data(), N);
    const float magScale = 2.0f / float(N);
    for (int k = band_.lo; k <= band_.hi; ++k)
        out[k - band_.lo] = magScale * std::sqrt(re_[size_t(k)] * re_[size_t(k)] + im_[size_t(k)] * im_[size_t(k)]);
    return true;
}

float largestIn(const float* magnitudes, int lo, int kLo, int kHi)
{
    float largest = 0;
    for (int k = kLo; k <= kHi; ++k)
        largest = std::max(largest, magnitudes[k - lo]);
    return largest;
}

} // namespace aurel::detail
