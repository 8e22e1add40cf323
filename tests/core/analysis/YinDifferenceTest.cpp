/*
 * Compares YinDifference::compute with a plain double loop over the definition, on noise, tones,
 * uneven loudness and very small frames. cases() builds the inputs, directDifference gives the
 * reference, and expectMatchesDirect runs both and compares each lag, the minimum and the edges of
 * the output buffer. The same comparison is then repeated from several threads at once, and
 * silence is checked on its own.
 */
#include "core/analysis/YinDifference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace aurel::detail {
namespace {

// The cumulative-mean-normalised difference summed term by term, as its definition reads.
struct Direct {
    std::vector<double> c; // c[1 .. maxLag]
    double min = 0;
    int minLag = 0;
};

// Lag tau sums the squared differences of the n - tau pairs that fit, then divides by the mean of
// the sums up to tau. For {0, 1, 0, 1} and maxLag 2, lag 1 sums to 3 and gives 1 * 3 / 3 = 1; lag
// 2 sums to 0 and gives 0, so the minimum is 0 at lag 2.
Direct directDifference(const std::vector<float>& x, int maxLag)
{
    const int n = int(x.size());
    Direct out;
    out.c.assign(size_t(maxLag) + 1, 0.0);
    out.min = std::numeric_limits<double>::infinity();
    double running = 0;
    for (int tau = 1; tau <= maxLag; ++tau) {
        double d = 0;
        for (int k = 0; k + tau < n; ++k) {
            const double diff = double(x[size_t(k)]) - double(x[size_t(k + tau)]);
            d += diff * diff;
        }
        running += d;
        // running stays 0 as long as the compared samples are all equal, as in silence; the value
        // is then set to 1 instead of dividing 0 by 0.
        const double c = running > 0 ? tau * d / running : 1.0;
        out.c[size_t(tau)] = c;
        // The strict comparison keeps the smallest lag when several share the minimum.
        if (c < out.min) {
            out.min = c;
            out.minLag = tau;
        }
    }
    return out;
}

struct Case {
    std::string name;
    std::vector<float> x;
    int maxLag;
    bool clearMinimum; // tonal: one lag is clearly the smallest
};

// Partial p has p times the frequency, 1/p of the amplitude and its own phase, so the sum repeats
// with the period of hz, which is rate / hz samples.
std::vector<float> tone(int n, int rate, double hz, double amplitude, int partials = 1, double dc = 0)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double v = dc;
        for (int p = 1; p <= partials; ++p)
            v += amplitude / p * std::sin(2 * std::numbers::pi * hz * p * i / rate + 0.3 * p);
        x[size_t(i)] = float(v);
    }
    return x;
}

// The fixed seed makes a failing frame repeatable with the same standard library.
std::vector<float> noise(int n, unsigned seed, float amplitude)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x)
        v = u(rng);
    return x;
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    // The collectors' frame (2048 samples, lags up to 275 at 22050 Hz) and the estimator's
    // lag ranges at 44.1 and 48 kHz.
    all.push_back({"noise/2048/275", noise(2048, 1, 1.0f), 275, false});
    all.push_back({"noise/2048/551", noise(2048, 2, 0.3f), 551, false});
    all.push_back({"noise/2048/600", noise(2048, 3, 1.0f), 600, false});
    all.push_back({"sine440/22050", tone(2048, 22050, 440, 0.8), 275, true});
    all.push_back({"harmonic110/22050", tone(2048, 22050, 110, 0.5, 6), 275, true});
    // The period is 44100 / 82.4 = 535.2 samples, just inside the 551 lags; a tonal case needs its
    // period within maxLag to have a clear minimum.
    all.push_back({"low82/44100", tone(2048, 44100, 82.4, 0.5, 4), 551, true});
    all.push_back({"quiet196/48000", tone(2048, 48000, 196, 1e-4, 3), 600, true});
    // A constant offset cancels in each difference but not in sums of squares or products, so it
    // tests how well those cancel.
    all.push_back({"sine_on_dc/22050", tone(2048, 22050, 261.6, 0.2, 1, 0.6), 275, true});
    std::vector<float> noisyTone = tone(2048, 22050, 330, 0.5, 3);
    const std::vector<float> hiss = noise(2048, 4, 0.05f);
    for (size_t i = 0; i < noisyTone.size(); ++i)
        noisyTone[i] += hiss[i];
    all.push_back({"tone_in_noise/22050", noisyTone, 275, true});
    // A loud start over a quiet rest: the energy sums lose most of their size across the lags.
    std::vector<float> burst = tone(2048, 22050, 150, 1e-3, 2);
    // 0.9 against 1e-3 is a factor of 900 in amplitude and 810000 in energy.
    for (int i = 0; i < 300; ++i)
        burst[size_t(i)] = float(0.9 * std::sin(0.7 * i));
    all.push_back({"loud_start/22050", burst, 275, false});
    // Sizes that are not powers of two, and the smallest ones.
    all.push_back({"noise/1001/300", noise(1001, 5, 1.0f), 300, false});
    all.push_back({"sine/777/700", tone(777, 22050, 500, 0.5), 700, true});
    // Here maxLag is n - 1, the largest lag that still has a pair to compare.
    all.push_back({"noise/3/2", noise(3, 6, 1.0f), 2, false});
    all.push_back({"noise/2/1", noise(2, 7, 1.0f), 1, false});
    return all;
}

void expectMatchesDirect(const Case& c)
{
    const Direct direct = directDifference(c.x, c.maxLag);
    // One slot more than the lags need, filled with 1.0, so that a write to lag 0 or past maxLag
    // shows in the last two checks.
    std::vector<double> work(size_t(c.maxLag) + 2, 1.0);
    int minLag = 0;
    const double min = YinDifference::compute(c.x.data(), int(c.x.size()), c.maxLag, work.data(), minLag);
    double worst = 0;
    for (int tau = 1; tau <= c.maxLag; ++tau)
        worst = std::max(worst, std::abs(work[size_t(tau)] - direct.c[size_t(tau)]));
    EXPECT_LT(worst, 1e-9) << c.name;
    EXPECT_NEAR(min, direct.min, 1e-9) << c.name;
    // These two are fatal because minLag indexes work just below.
    ASSERT_GE(minLag, 1) << c.name;
    ASSERT_LE(minLag, c.maxLag) << c.name;
    EXPECT_EQ(work[size_t(minLag)], min) << c.name << ": the returned minimum is the one at the returned lag";
    // Noise can have two lags of nearly equal value, where rounding decides which one wins, so
    // only the value at the returned lag is compared there.
    if (c.clearMinimum)
        EXPECT_EQ(minLag, direct.minLag) << c.name;
    else
        EXPECT_NEAR(work[size_t(minLag)], direct.min, 1e-9) << c.name;
    EXPECT_EQ(work[0], 1.0) << c.name << ": lag 0 is not written";
    EXPECT_EQ(work[size_t(c.maxLag) + 1], 1.0) << c.name << ": nothing is written past maxLag";
}

TEST(YinDifference, MatchesTheDirectSumOnRandomAndTonalFrames)
{
    for (const Case& c : cases())
        expectMatchesDirect(c);
}

TEST(YinDifference, SilenceGivesOneAtEveryLag)
{
    const std::vector<float> x(2048, 0.0f);
    // Filled with 0.5 so that a lag left unwritten cannot pass for the expected 1.
    std::vector<double> work(277, 0.5);
    int minLag = 0;
    EXPECT_EQ(YinDifference::compute(x.data(), 2048, 275, work.data(), minLag), 1.0);
    EXPECT_EQ(minLag, 1);
    for (int tau = 1; tau <= 275; ++tau)
        EXPECT_EQ(work[size_t(tau)], 1.0) << tau;
}

// The segment workers call it at once, each thread with frames of different sizes in
// turn (its scratch follows the size).
TEST(YinDifference, ConcurrentCallersWithChangingSizesMatchTheDirectSum)
{
    const std::vector<Case> all = cases();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // all is shared by reference and only read, and it outlives the threads because they are
        // joined below; t is copied because the loop changes it.
        threads.emplace_back([&all, t] {
            for (int round = 0; round < 2; ++round) {
                // The threads start 3 cases apart, at 0, 3, 6 and 9, so they tend to work on
                // different frame sizes at the same moment.
                for (size_t i = 0; i < all.size(); ++i)
                    expectMatchesDirect(all[(i + size_t(t) * 3) % all.size()]);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
}

} // namespace
} // namespace aurel::detail
