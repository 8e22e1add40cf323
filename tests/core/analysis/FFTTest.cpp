#include "core/analysis/FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace aurel {
namespace {

using Spectrum = std::vector<std::complex<double>>;

// Direct double-precision DFT, for sizes small enough to sum every term.
Spectrum directDft(const std::vector<float>& re, const std::vector<float>& im)
{
    const size_t n = re.size();
    Spectrum out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        for (size_t j = 0; j < n; ++j) {
            const double angle = -2 * std::numbers::pi * double((j * k) % n) / double(n);
            sum += std::complex<double>(re[j], im[j]) * std::polar(1.0, angle);
        }
        out[k] = sum;
    }
    return out;
}

// Double-precision radix-2 FFT with every twiddle computed directly: the DFT to about
// 1e-15, fast enough for the large sizes.
Spectrum referenceFft(const std::vector<float>& re, const std::vector<float>& im)
{
    const size_t n = re.size();
    Spectrum a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = {re[i], im[i]};
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        for (size_t i = 0; i < n; i += len) {
            for (size_t j = 0; j < len / 2; ++j) {
                const auto w = std::polar(1.0, -2 * std::numbers::pi * double(j) / double(len));
                const auto u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
    return a;
}

struct Signal {
    std::vector<float> re, im;
};

Signal randomSignal(size_t n, unsigned seed, bool complexInput)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    Signal s{std::vector<float>(n), std::vector<float>(n, 0.0f)};
    for (size_t i = 0; i < n; ++i) {
        s.re[i] = u(rng);
        if (complexInput)
            s.im[i] = u(rng);
    }
    return s;
}

// ||ours - reference|| / ||reference||, and the largest error of one bin relative to the
// largest bin.
struct Error {
    double relative = 0;
    double worstBin = 0;
};

Error compare(const Signal& out, const Spectrum& ref)
{
    double diff = 0, norm = 0, worst = 0, largest = 0;
    for (size_t k = 0; k < ref.size(); ++k) {
        const std::complex<double> ours(out.re[k], out.im[k]);
        diff += std::norm(ours - ref[k]);
        norm += std::norm(ref[k]);
        worst = std::max(worst, std::abs(ours - ref[k]));
        largest = std::max(largest, std::abs(ref[k]));
    }
    return {std::sqrt(diff / norm), worst / largest};
}

// The transform as it computes every stored measurement: the twiddles of each stage from
// the single-precision recurrence restarted at 1, the butterflies one stage after the
// other. The transform itself may organise the work differently, but must give these
// numbers bit for bit.
void recurrenceFft(float* re, float* im, int n)
{
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int b = 2; b <= n; b <<= 1) {
        const float theta = -2.0f * std::numbers::pi_v<float> / float(b);
        const float stepRe = std::cos(theta), stepIm = std::sin(theta);
        for (int block = 0; block < n; block += b) {
            float wRe = 1.0f, wIm = 0.0f;
            for (int j = block; j < block + b / 2; ++j) {
                const int k = j + b / 2;
                const float tRe = wRe * re[k] - wIm * im[k];
                const float tIm = wRe * im[k] + wIm * re[k];
                re[k] = re[j] - tRe;
                im[k] = im[j] - tIm;
                re[j] += tRe;
                im[j] += tIm;
                const float nextRe = wRe * stepRe - wIm * stepIm;
                const float nextIm = wRe * stepIm + wIm * stepRe;
                wRe = nextRe;
                wIm = nextIm;
            }
        }
    }
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(FFT, EverySizeGivesTheRecurrenceTransformBitForBit)
{
    for (int n = 2; n <= 262144; n <<= 1) {
        const Signal in = randomSignal(size_t(n), unsigned(n) * 3 + 1, true);
        Signal ours = in, reference = in;
        FFT::transform(ours.re.data(), ours.im.data(), n);
        recurrenceFft(reference.re.data(), reference.im.data(), n);
        EXPECT_TRUE(sameBits(ours.re, reference.re)) << "n=" << n;
        EXPECT_TRUE(sameBits(ours.im, reference.im)) << "n=" << n;
    }
}

// The band transform of a windowed real frame gives the bins the whole transform gives,
// for bands that reach into the upper half of every stage, that stop below most of them,
// and at both ends of the half spectrum. Bins are compared as numbers (a zero may carry
// the other sign) and by the bits of the magnitude the analyses take of them.
TEST(FFT, RealBandGivesTheWholeTransformsBinsBitForBit)
{
    struct Case {
        int n;
        int lo;
        int hi;
    };
    const Case cases[] = {
        {16, 0, 7},        {16, 1, 1},       {64, 0, 0},         {64, 3, 20},       {2048, 1, 1023},
        {16384, 20, 595},  {16384, 0, 8191}, {16384, 8000, 8191}, {32768, 18, 557},  {131072, 191, 7727},
    };
    for (const Case& c : cases) {
        const Signal in = randomSignal(size_t(c.n), unsigned(c.n + c.lo * 7 + c.hi), false);
        std::vector<float> window(size_t(c.n));
        for (int i = 0; i < c.n; ++i)
            window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (c.n - 1)));
        Signal whole{std::vector<float>(size_t(c.n)), std::vector<float>(size_t(c.n), 0.0f)};
        for (int i = 0; i < c.n; ++i)
            whole.re[size_t(i)] = in.re[size_t(i)] * window[size_t(i)];
        FFT::transform(whole.re.data(), whole.im.data(), c.n);

        // The build the processor gets, and the one for every processor.
        const size_t width = size_t(c.hi - c.lo + 1);
        std::vector<float> re(width), im(width), baseRe(width), baseIm(width), work(2 * size_t(c.n));
        FFT::transformRealBand(in.re.data(), window.data(), c.n, c.lo, c.hi, re.data(), im.data(), work.data());
        detail::transformRealBandBaseline(in.re.data(), window.data(), c.n, c.lo, c.hi, baseRe.data(), baseIm.data(),
                                          work.data());
        int mismatches = 0, baseMismatches = 0;
        for (int k = c.lo; k <= c.hi; ++k) {
            const float wr = whole.re[size_t(k)], wi = whole.im[size_t(k)];
            const float wm = std::sqrt(wr * wr + wi * wi);
            auto same = [&](float br, float bi) {
                const float bm = std::sqrt(br * br + bi * bi);
                return wr == br && wi == bi && std::memcmp(&wm, &bm, sizeof(float)) == 0;
            };
            mismatches += same(re[size_t(k - c.lo)], im[size_t(k - c.lo)]) ? 0 : 1;
            baseMismatches += same(baseRe[size_t(k - c.lo)], baseIm[size_t(k - c.lo)]) ? 0 : 1;
        }
        EXPECT_EQ(mismatches, 0) << "n=" << c.n << " bins " << c.lo << "..." << c.hi;
        EXPECT_EQ(baseMismatches, 0) << "baseline build, n=" << c.n << " bins " << c.lo << "..." << c.hi;
    }
}

// Several workers transform at once, at several sizes, each size first used by the
// threads together (the stage tables are built while others already wait for them).
// Every result matches the double-precision DFT and the single-threaded transform
// bit for bit.
TEST(FFT, ConcurrentCallsAtSeveralSizesGiveTheSingleThreadedResult)
{
    const std::vector<int> sizes = {16, 1024, 8192, 65536, 131072};
    std::vector<Signal> inputs;
    for (const int n : sizes)
        inputs.push_back(randomSignal(size_t(n), unsigned(n) + 5, true));

    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    std::vector<std::vector<Signal>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread walks the sizes in its own order.
                for (size_t i = 0; i < sizes.size(); ++i) {
                    const size_t s = (i + size_t(t)) % sizes.size();
                    Signal x = inputs[s];
                    FFT::transform(x.re.data(), x.im.data(), sizes[s]);
                    if (round == 0)
                        results[size_t(t)].push_back(std::move(x));
                    else if (!sameBits(x.re, results[size_t(t)][i].re) || !sameBits(x.im, results[size_t(t)][i].im))
                        results[size_t(t)][i] = {}; // marks a result that changed between rounds
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();

    for (size_t s = 0; s < sizes.size(); ++s) {
        Signal single = inputs[s];
        FFT::transform(single.re.data(), single.im.data(), sizes[s]);
        const Error e = compare(single, referenceFft(inputs[s].re, inputs[s].im));
        EXPECT_LT(e.relative, 2e-3) << "n=" << sizes[s];
        for (int t = 0; t < kThreads; ++t) {
            const size_t i = (s + sizes.size() - size_t(t) % sizes.size()) % sizes.size();
            const Signal& got = results[size_t(t)][i];
            EXPECT_TRUE(sameBits(got.re, single.re) && sameBits(got.im, single.im))
                << "thread " << t << " n=" << sizes[s];
        }
    }
}

// The double-precision transform (the YIN difference function) has exact twiddles: it
// matches the DFT to double rounding, far below the float transform's drift.
TEST(FFT, DoublePrecisionMatchesTheDftToDoubleRounding)
{
    for (const int n : {2, 4, 64, 2048, 4096, 65536}) {
        const Signal s = randomSignal(size_t(n), unsigned(n) + 17, true);
        std::vector<double> re(s.re.begin(), s.re.end()), im(s.im.begin(), s.im.end());
        FFT::transform(re.data(), im.data(), n);
        const Spectrum ref = n <= 64 ? directDft(s.re, s.im) : referenceFft(s.re, s.im);
        double diff = 0, norm = 0;
        for (size_t k = 0; k < ref.size(); ++k) {
            diff += std::norm(std::complex<double>(re[k], im[k]) - ref[k]);
            norm += std::norm(ref[k]);
        }
        EXPECT_LT(std::sqrt(diff / norm), 1e-14) << "n=" << n;
    }
}

TEST(FFT, TinySizesMatchTheDftToFloatPrecision)
{
    for (const size_t n : {2u, 4u, 8u, 16u, 32u}) {
        for (const bool complexInput : {false, true}) {
            Signal s = randomSignal(n, unsigned(n) + 11, complexInput);
            const Spectrum ref = directDft(s.re, s.im);
            FFT::transform(s.re.data(), s.im.data(), int(n));
            const Error e = compare(s, ref);
            EXPECT_LT(e.worstBin, 1e-6) << "n=" << n << " complex=" << complexInput;
        }
    }
}

TEST(FFT, TwoPointsAreExactSumAndDifference)
{
    std::vector<float> re = {0.75f, -0.125f}, im = {0.5f, 0.25f};
    FFT::transform(re.data(), im.data(), 2);
    EXPECT_EQ(re[0], 0.625f);
    EXPECT_EQ(im[0], 0.75f);
    EXPECT_EQ(re[1], 0.875f);
    EXPECT_EQ(im[1], 0.25f);
}

TEST(FFT, SizesBelowTwoLeaveTheDataAlone)
{
    std::vector<float> re = {0.3f}, im = {-0.7f};
    FFT::transform(re.data(), im.data(), 1);
    FFT::transform(re.data(), im.data(), 0);
    EXPECT_EQ(re[0], 0.3f);
    EXPECT_EQ(im[0], -0.7f);
}

// The analysis sizes: the single-precision twiddle recurrence drifts over the long
// stages, which every stored measurement carries. The error stays small enough for the
// pitch analysis, and clearly above what exactly computed twiddles would give, so a
// silently swapped transform shows up here before it shifts users' stored results.
TEST(FFT, AnalysisSizesKeepTheRecurrenceDriftWithinAFewPerMille)
{
    for (const int n : {65536, 131072}) {
        Signal s = randomSignal(size_t(n), 7, false);
        const Spectrum ref = referenceFft(s.re, s.im);
        // The reference itself against a direct sum on a few bins.
        for (const size_t k : {size_t(0), size_t(1), size_t(777), size_t(n / 3), size_t(n - 1)}) {
            std::complex<double> sum = 0;
            for (size_t j = 0; j < size_t(n); ++j)
                sum += double(s.re[j]) * std::polar(1.0, -2 * std::numbers::pi * double((j * k) % size_t(n)) / n);
            ASSERT_LT(std::abs(sum - ref[k]), 1e-8 * std::sqrt(double(n))) << "reference bin " << k;
        }
        FFT::transform(s.re.data(), s.im.data(), n);
        const Error e = compare(s, ref);
        EXPECT_LT(e.relative, 2e-3) << "n=" << n;
        EXPECT_GT(e.relative, 1e-5) << "n=" << n << ": the twiddles no longer come from the recurrence";
    }
}

TEST(FFT, ToneLandsInItsBinWithHalfTheSizeAsMagnitude)
{
    const int n = 8192;
    const int bin = 1000;
    std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i)
        re[size_t(i)] = float(std::cos(2 * std::numbers::pi * bin * i / n));
    FFT::transform(re.data(), im.data(), n);
    EXPECT_NEAR(std::hypot(re[bin], im[bin]), n / 2.0, n * 1e-4);
    EXPECT_NEAR(std::hypot(re[size_t(n - bin)], im[size_t(n - bin)]), n / 2.0, n * 1e-4);
    EXPECT_LT(std::hypot(re[bin + 5], im[bin + 5]), n * 1e-3);
}

} // namespace
} // namespace aurel
