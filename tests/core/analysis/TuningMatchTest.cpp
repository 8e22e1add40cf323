/*
 * Feeds lists of pitch values in Hz to tuningMatch and checks that the A4 reference behind them
 * comes back. notesAt builds such lists from MIDI notes at a chosen A4, and a table of cases
 * compares the returned reference, the nearest value and the confidence with what went in. A
 * second test passes null output pointers and lists that hold no usable pitch, for which the
 * result is 0.
 */
#include "core/analysis/TuningMatch.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace aurel {
namespace {

// Pitch values of the given MIDI notes at A4 = a4Hz, each note `repeat` times with a
// small deterministic scatter of +-scatterCents, as a collector would report them.
std::vector<float> notesAt(double a4Hz, const std::vector<int>& midi, int repeat = 6, double scatterCents = 1.0)
{
    std::vector<float> out;
    // The index runs on across notes instead of restarting, so each note gets a different stretch
    // of the sine as its scatter.
    int i = 0;
    for (const int m : midi) {
        for (int r = 0; r < repeat; ++r, ++i) {
            const double cents = scatterCents * std::sin(1.7 * i);
            out.push_back(float(test::noteHz(m, a4Hz) * std::exp2(cents / 1200)));
        }
    }
    return out;
}

const std::vector<int> kMelody = {69, 72, 71, 67, 69, 64, 65, 69, 74, 76};
const std::vector<int> kScale = {60, 62, 64, 65, 67, 69, 71, 72};

TEST(TuningMatch, FindsTheReferenceTheValuesWereTunedTo)
{
    // No expected output is negative, so finding -7 after a call proves that the output was not
    // written.
    constexpr double kSentinel = -7;
    struct Case {
        const char* name;
        std::vector<float> values;
        double expectHz;      // 0: no clear match
        double expectNearest; // the candidate or folded note the values sit on
        double expectConf;    // < 0: only "at least 0.15"
    };
    std::vector<float> sine440(60, 440.2f);
    std::vector<float> withJunk = notesAt(432, kMelody);
    withJunk.push_back(0.0f);
    withJunk.push_back(std::numeric_limits<float>::quiet_NaN());
    withJunk.push_back(-5.0f);
    // 441.24 Hz lies 4.87 cents above 440 and 4.94 below 442.5, so neither candidate wins. A drone
    // is judged by its note: 261.63 Hz raised by nine semitones is 440.
    const Case cases[] = {
        {"a 440 Hz sine is its own reference", sine440, 440.2, 440.2, 0.9},
        {"a melody at 432 Hz", notesAt(432, kMelody), 432, 432, -1},
        {"a 440 Hz scale is 440, not its semitone twins", notesAt(440, kScale), 440, 440, -1},
        {"a 440 Hz melody with notes below A4", notesAt(440, {57, 60, 62, 64, 65, 67}), 440, 440, -1},
        {"a 435 Hz scale keeps its residual", notesAt(435, kScale), 435, 435, -1},
        {"a C4 drone reads as the 440 grid, not as 261.6 Hz", std::vector<float>(40, 261.63f), 440.0, 440.0, 0.9},
        {"a C4 drone at A = 432 reads 432", std::vector<float>(40, float(test::noteHz(60, 432))), 432, 432, 0.9},
        {"an E5 drone folds down to the 440 grid", std::vector<float>(40, 659.26f), 440.0, 440.0, 0.9},
        {"between 440 and 442.5 there is no verdict", notesAt(441.24, kScale, 6, 0.0), 0, 0, kSentinel},
        {"junk values do not spoil a 432 melody", withJunk, 432, 432, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double conf = kSentinel, nearest = kSentinel;
        const double hz = tuningMatch(c.values, &conf, &nearest);
        if (c.expectHz == 0) {
            EXPECT_EQ(hz, 0);
            EXPECT_EQ(conf, kSentinel) << "a failed match must leave the confidence alone";
            // The nearest candidate is reported even without a verdict; either neighbour will do,
            // as the pitch is almost midway.
            EXPECT_TRUE(nearest == 440 || nearest == 442.5) << nearest;
            continue;
        }
        // At 432 Hz a tolerance of 0.3 cents is about 0.075 Hz.
        EXPECT_NEAR(test::centsBetween(hz, c.expectHz), 0, 0.3) << hz;
        EXPECT_NEAR(nearest, c.expectNearest, 0.05);
        if (c.expectConf >= 0)
            EXPECT_DOUBLE_EQ(conf, c.expectConf);
        else
            EXPECT_GE(conf, 0.15);
    }
}

TEST(TuningMatch, NullOutputsAndEmptyInputAreSafe)
{
    EXPECT_EQ(tuningMatch({}, nullptr, nullptr), 0);
    EXPECT_NEAR(tuningMatch(notesAt(432, kMelody), nullptr, nullptr), 432, 0.2);
    EXPECT_EQ(tuningMatch(std::vector<float>(10, 0.0f), nullptr, nullptr), 0);
}

} // namespace
} // namespace aurel
