#include "core/analysis/FrameSpectra.h"

#include "core/analysis/FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace aurel::detail {
namespace {

constexpr int kRate = 44100;
constexpr double kGateRms = 0.006;

// The gate's rule as the frames have always been judged: the RMS of the energy summed in
// order, below 0.006 left out.
bool passesInOrder(const float* x, int n)
{
    double energy = 0;
    for (int i = 0; i < n; ++i)
        energy += double(x[i]) * double(x[i]);
    return !(std::sqrt(energy / n) < kGateRms);
}

// Noise scaled so that its RMS lies `relative` away from the gate (negative: below).
std::vector<float> noiseAtGate(int n, double relative, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0, 1);
    std::vector<float> x(static_cast<size_t>(n));
    double energy = 0;
    for (float& v : x) {
        v = g(rng);
        energy += double(v) * v;
    }
    const double scale = kGateRms * (1 + relative) / std::sqrt(energy / n);
    for (float& v : x)
        v = float(v * scale);
    return x;
}

// How many bins of `band`, the band of `spectra` for the frame `x`, differ in their bits
// from the magnitudes 2/N |X(k)| of the whole transform of the Hann-windowed frame.
int binsUnlikeTheWholeTransform(const FrameSpectra& spectra, const float* band, const std::vector<float>& x)
{
    const int n = int(x.size());
    std::vector<float> re(static_cast<size_t>(n)), im(size_t(n), 0.0f);
    for (int i = 0; i < n; ++i)
        re[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1))) * x[size_t(i)];
    FFT::transform(re.data(), im.data(), n);
    int differing = 0;
    for (int k = spectra.lo(); k <= spectra.hi(); ++k) {
        const float whole = 2.0f / float(n) * std::sqrt(re[size_t(k)] * re[size_t(k)] + im[size_t(k)] * im[size_t(k)]);
        if (std::memcmp(&whole, band + (k - spectra.lo()), sizeof(float)) != 0)
            ++differing;
    }
    return differing;
}

// Frames whose RMS lies within a hair of the gate, on either side, are let through or
// left out exactly as the ordered sum decides, and a frame let through carries the band
// magnitudes of the whole transform.
TEST(FrameSpectra, FramesAtTheGateAreJudgedAsTheOrderedSumJudgesThem)
{
    const int n = FrameSpectra::frameSizeFor(kRate);
    ASSERT_EQ(n, 16384);
    int through = 0, out = 0;
    unsigned seed = 1;
    std::vector<std::vector<float>> frames;
    for (const double relative : {-1e-3, -1e-7, -1e-12, 0.0, 1e-12, 1e-7, 1e-3}) {
        for (int repeat = 0; repeat < 4; ++repeat, ++seed)
            frames.push_back(noiseAtGate(n, relative, seed));
    }
    // And pairs of frames on the two sides of the very point where the ordered sum
    // flips, found by halving the scale of one noise: there any other order of summing
    // may land on the other side.
    for (unsigned pair = 0; pair < 8; ++pair) {
        const std::vector<float> noise = noiseAtGate(n, 0, 1000 + pair);
        auto scaled = [&](double s) {
            std::vector<float> x(noise.size());
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = float(noise[i] * s);
            return x;
        };
        double below = 0.99, above = 1.01;
        for (int step = 0; step < 60; ++step) {
            const double mid = (below + above) / 2;
            (passesInOrder(scaled(mid).data(), n) ? above : below) = mid;
        }
        frames.push_back(scaled(below));
        frames.push_back(scaled(above));
    }
    for (const std::vector<float>& x : frames) {
        {
            FrameSpectra spectra(x.data(), n, kRate, false);
            ASSERT_EQ(spectra.frameCount(), 1);
            const float* band = spectra.frame(0);
            const bool expected = passesInOrder(x.data(), n);
            EXPECT_EQ(band != nullptr, expected) << "frame " << (&x - frames.data());
            (expected ? through : out) += 1;
            if (!band)
                continue;
            EXPECT_EQ(binsUnlikeTheWholeTransform(spectra, band, x), 0) << "frame " << (&x - frames.data());
        }
    }
    // Both sides of the gate were seen.
    EXPECT_GT(through, 0);
    EXPECT_GT(out, 0);
}

// A frame with a sample that is not a number or infinite passes the gate as it always
// did and is transformed whole: its band holds what the whole transform gives.
TEST(FrameSpectra, FramesWithSamplesBeyondAudioAreTransformedWhole)
{
    const int n = FrameSpectra::frameSizeFor(kRate);
    for (const float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<float> x = noiseAtGate(n, 0.5, 99);
        x[size_t(n / 3)] = odd;
        FrameSpectra spectra(x.data(), n, kRate, false);
        const float* band = spectra.frame(0);
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(binsUnlikeTheWholeTransform(spectra, band, x), 0) << odd;
    }
}

} // namespace
} // namespace aurel::detail
