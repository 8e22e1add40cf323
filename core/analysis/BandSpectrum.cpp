/*
 * Turns one block of samples into the magnitudes of a chosen range of FFT bins, or rejects it. The
 * constructor computes the window once and sizes the buffers; each accepted frame overwrites them,
 * so threads cannot share an object.
 */
#include "core/analysis/BandSpectrum.h"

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
constexpr double kMinBandMagnitude = 1e-9;

} // namespace

int BandSpectrum::frameSizeFor(int rate)
{
    const long long target = std::llround(kFrameSeconds * rate);
    if (target <= 1)
        return 0;
    // At 8000 Hz the target is 2960 samples, so n doubles up to 4096.
    long long n = 2;
    while (n < target)
        n <<= 1;
    return n < kMinFrame || n > INT_MAX ? 0 : int(n);
}

BandSpectrum::BandSpectrum(int frameSize, int kLo, int kHi)
    : n_(frameSize), kLo_(kLo), kHi_(kHi), window_(static_cast<size_t>(frameSize)),
      re_(static_cast<size_t>(frameSize)), im_(static_cast<size_t>(frameSize)),
      mag_(static_cast<size_t>(kHi - kLo + 1))
{
    for (int i = 0; i < n_; ++i)
        window_[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n_ - 1)));
}

bool BandSpectrum::analyse(const float* x)
{
    const int N = n_;
    double energy = 0;
    for (int i = 0; i < N; ++i)
        energy += double(x[i]) * double(x[i]);
    // Measured before windowing; a quiet frame returns here with the earlier frame's magnitudes
    // still in place.
    if (std::sqrt(energy / N) < kMinFrameRms)
        return false;
    for (int i = 0; i < N; ++i) {
        // The transform works in place, so the previous frame's imaginary output must be zeroed.
        re_[size_t(i)] = window_[size_t(i)] * x[i];
        im_[size_t(i)] = 0;
    }
    FFT::transform(re_.data(), im_.data(), N);
    // The Hann window halves a sine's peak: amplitude 1 centred on a bin reads about 0.5.
    const float magScale = 2.0f / float(N);
    float largest = 0;
    for (int k = kLo_; k <= kHi_; ++k) {
        const float m = magScale * std::sqrt(re_[size_t(k)] * re_[size_t(k)] + im_[size_t(k)] * im_[size_t(k)]);
        mag_[size_t(k - kLo_)] = m;
        largest = std::max(largest, m);
    }
    largest_ = largest;
    return largest > kMinBandMagnitude;
}

} // namespace aurel::detail
