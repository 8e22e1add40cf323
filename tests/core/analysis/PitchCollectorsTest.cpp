/*
 * Feeds synthetic signals to yinCollect and fftCollect and checks the pitches in Hz that they
 * append to a caller's vector. Both return how many values they added, and the tests hold that
 * count against the vector and against positions worked out from the signal length. The YIN cases
 * run from clean tones through tone followed by noise to silence and the shortest usable length.
 * The FFT cases build sums of sines whose lengths are counted in collector frames, so order, peak
 * limit and level floor can be checked frame by frame.
 */
#include "core/analysis/PitchCollectors.h"
#include "core/analysis/TuningMatch.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace aurel {
namespace {

// The collectors take no rate argument, so signals must be generated at their rate or the expected
// frequencies would not hold.
constexpr int kRate = kCollectorRate;

int countNear(const std::vector<float>& values, double hz, double toleranceHz)
{
    return int(std::count_if(values.begin(), values.end(),
                             [&](float v) { return std::abs(v - hz) <= toleranceHz; }));
}

// Frame positions of a signal no longer than one probe window: every probe covers the
// whole signal, so these are all the positions there are.
int framePositions(int n)
{
    // Rounds the length down to whole hops of 512, then counts the 2048-sample windows that fit:
    // 2080 becomes 2048 and gives 1. A length of 2079 gives 1 here too, although the collector
    // returns nothing for it, so the formula does not cover that lower limit.
    return (n / 512 * 512 - 2048) / 512 + 1;
}

TEST(YinCollect, CleanToneGivesItsPitchAndSustainedNoteMatchesAsOneReference)
{
    const test::Pcm pcm = test::tone(440, 6, kRate, 1);
    std::vector<float> values = {123.0f}; // the collector appends to what is there
    const int added = yinCollect(pcm.samples.data(), int(pcm.frames()), values);
    ASSERT_GE(added, 50);
    ASSERT_EQ(values.size(), size_t(added) + 1);
    EXPECT_EQ(values.front(), 123.0f);
    // The marker has to go before matching, or 123 Hz would count as a collected pitch.
    values.erase(values.begin());
    EXPECT_EQ(countNear(values, 440, 1.0), added);

    // Starting at -1 makes an output that tuningMatch leaves unwritten fail the checks below.
    double conf = -1, nearest = -1;
    const double ref = tuningMatch(values, &conf, &nearest);
    EXPECT_NEAR(ref, 440, 0.5);
    EXPECT_DOUBLE_EQ(conf, 0.9);
    EXPECT_DOUBLE_EQ(nearest, ref);
}

TEST(YinCollect, EveryFramePositionCountsOnceThoughAllProbesCoverIt)
{
    // 4 s: all twenty probe windows span the whole signal.
    const test::Pcm pcm = test::tone(330, 4, kRate, 1);
    std::vector<float> values;
    const int added = yinCollect(pcm.samples.data(), int(pcm.frames()), values);
    // An overlap counted twice would push the total above the number of positions.
    EXPECT_EQ(added, framePositions(int(pcm.frames())));
    EXPECT_EQ(countNear(values, 330, 1.0), added);
}

// Clear frames are enough on their own when there are 50 of them; otherwise the frames
// of lower clarity join, each once.
TEST(YinCollect, WeakFramesJoinOnlyWhenClearOnesAreScarce)
{
    struct Case {
        const char* name;
        double toneSeconds; // a clean tone, then white noise to 4 s
        bool weakJoin;
    };
    const Case cases[] = {
        {"3 s of tone: clear frames suffice", 3.0, false},
        {"0.5 s of tone: noise frames join", 0.5, true},
        {"1 s of tone: fewer than 50 clear", 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Pcm pcm = test::whiteNoise(0.1, 4, kRate, 1, 3);
        const test::Pcm tone = test::tone(440, c.toneSeconds, kRate, 1);
        // Overwrites the start of the noise, so the total stays 4 s and framePositions still
        // applies. The tone must not outlast the noise buffer.
        std::copy(tone.samples.begin(), tone.samples.end(), pcm.samples.begin());
        const int positions = framePositions(int(pcm.frames()));
        // Windows lying wholly inside the tone; the check below allows one fewer.
        const int clearFrames = int((c.toneSeconds * kRate - 2048) / 512) + 1;

        std::vector<float> values;
        const int added = yinCollect(pcm.samples.data(), int(pcm.frames()), values);
        EXPECT_EQ(size_t(added), values.size());
        EXPECT_LE(added, positions);
        EXPECT_GE(countNear(values, 440, 2.0), clearFrames - 1);
        if (c.weakJoin) {
            EXPECT_GT(added, clearFrames + 50) << "the lower clarity rungs did not run";
        } else {
            EXPECT_LE(added - countNear(values, 440, 2.0), 2) << "noise frames joined although 50 clear ones were found";
        }
        for (const float v : values) {
            EXPECT_GE(v, 80.0f);
            EXPECT_LE(v, 2000.0f);
        }
    }
}

TEST(YinCollect, SilenceAndTooShortSignalsGiveNothing)
{
    std::vector<float> values;
    const test::Pcm quiet = test::silence(4, kRate);
    EXPECT_EQ(yinCollect(quiet.samples.data(), int(quiet.frames()), values), 0);
    const test::Pcm shortTone = test::tone(440, 2079.0 / kRate, kRate, 1);
    ASSERT_EQ(shortTone.frames(), 2079);
    EXPECT_EQ(yinCollect(shortTone.samples.data(), int(shortTone.frames()), values), 0);
    const test::Pcm justEnough = test::tone(440, 2080.0 / kRate, kRate, 1);
    EXPECT_EQ(yinCollect(justEnough.samples.data(), int(justEnough.frames()), values), 1);
    // Nothing was cleared since the silent signal, so a size of 1 also shows that the earlier
    // calls appended nothing.
    EXPECT_TRUE(values.size() == 1 && std::abs(values[0] - 440) < 1);
}

// A sum of partials (Hz, amplitude) over `frames` collector frames.
std::vector<float> partials(const std::vector<std::pair<double, double>>& parts, int frames)
{
    std::vector<float> x(size_t(frames) * kCollectorFftSize);
    for (size_t i = 0; i < x.size(); ++i) {
        double v = 0;
        for (const auto& [hz, amp] : parts)
            v += amp * std::sin(2 * std::numbers::pi * hz * double(i) / kRate);
        x[i] = float(v);
    }
    return x;
}

TEST(FftCollect, PeaksComeStrongestFirstAndANeighbourWithinEightBinsIsCleared)
{
    // 301.5 Hz lies four and a half bins from 300 Hz: it goes with the 300 Hz peak's cleared bins.
    const std::vector<float> x = partials({{500, 0.3}, {300, 0.4}, {301.5, 0.35}, {700, 0.15}}, 2);
    std::vector<float> values;
    // Three peaks from each of two frames. The 301.5 Hz partial is stronger than the 500 Hz one,
    // yet must be absent. Stops the test on a mismatch because the loop indexes all six values.
    ASSERT_EQ(fftCollect(x.data(), int(x.size()), values), 6);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_NEAR(values[size_t(frame * 3)], 300, 0.1);
        EXPECT_NEAR(values[size_t(frame * 3 + 1)], 500, 0.05);
        // With 1.5 Hz spanning four and a half bins, a bin is about a third of a hertz, so this
        // tolerance demands a position finer than the nearest bin.
        EXPECT_NEAR(values[size_t(frame * 3 + 2)], 700, 0.05);
    }
}

// The thousandth is one of power: an amplitude ratio of 0.0562 squares to about 0.0032 and stays,
// while 0.0178 squares to about 0.0003 and goes.
TEST(FftCollect, AtMostSixPeaksAFrameAndNoneBelowAThousandthOfTheFirst)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> parts;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"eight equal partials: six are reported",
         {{200, 0.1}, {300, 0.1}, {400, 0.1}, {500, 0.1}, {600, 0.1}, {700, 0.1}, {800, 0.1}, {900, 0.1}},
         {}},
        {"a partial 25 dB down is kept", {{440, 0.5}, {880, 0.5 * 0.0562}}, {440, 880}},
        {"a partial 35 dB down is dropped", {{440, 0.5}, {880, 0.5 * 0.0178}}, {440}},
        {"outside 60 ... 2000 Hz nothing counts", {{50, 0.5}, {2100, 0.5}, {1000, 0.05}}, {1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> x = partials(c.parts, 1);
        std::vector<float> values;
        const int added = fftCollect(x.data(), int(x.size()), values);
        // An empty list means that just the count is checked, since equal partials leave open
        // which six are reported.
        if (c.expected.empty()) {
            EXPECT_EQ(added, 6);
            continue;
        }
        ASSERT_EQ(added, int(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(values[i], c.expected[i], 0.05);
    }
}

TEST(FftCollect, QuietFramesAndShortSignalsGiveNothing)
{
    // One frame of tone, one nearly silent frame, and a partial frame that is never read.
    std::vector<float> x = partials({{440, 0.5}}, 2);
    // Peak 0.5 times 0.005 is 0.0025, and dividing by the square root of 2 gives the RMS noted
    // below.
    for (size_t i = kCollectorFftSize; i < x.size(); ++i)
        x[i] *= 0.005f; // RMS 0.0018
    x.resize(x.size() + 30000, 0.5f);
    std::vector<float> values;
    EXPECT_EQ(fftCollect(x.data(), int(x.size()), values), 1);
    EXPECT_NEAR(values.at(0), 440, 0.05);
    // The samples are the loud tone from before, so the missing sample alone decides the result.
    EXPECT_EQ(fftCollect(x.data(), kCollectorFftSize - 1, values), 0);
}

} // namespace
} // namespace aurel
