/*
 * Checks how a tuning estimate becomes a decision: whether a song is shifted to 432 Hz, passed
 * through or played unchanged, and with which message. The first tests build estimates by hand and
 * call TuningService::decide, which pins each limit and text without audio. The settings tests
 * cover the environment variables that decide and the estimator depend on. The file tests then
 * generate songs, write them in several formats and run detect, which joins the estimate and the
 * decision. Settings are changed through ScopedSwitch objects that must be alive when the service
 * is called.
 */
#include "core/analysis/TuningService.h"
#include "tests/support/CommaLocale.h"
#include "tests/core/analysis/EstimationFixtures.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace aurel {
namespace {

using test::AudioFilesTest;
using test::Music;
using test::ScopedSwitch;

// The defaults describe a clean 440 Hz estimate that leads to a plain shift, so a case names just
// the fields that matter to it. Designated initializers must follow the order of declaration, so
// reordering these fields breaks the tables below.
struct EstimateFields {
    bool ok = true;
    bool noReference = false;
    double refHz = 440;
    // Zero means that there is no second solution.
    double altHz = 0;
    bool ambiguous = false;
    double spreadCents = 2;
    int frameCount = 100;
};

// The confidence is a fixed value unlike a round default, so the tests can see that decide copies
// it.
TuningEstimate estimateOf(const EstimateFields& s)
{
    TuningEstimate e;
    e.ok = s.ok;
    e.noReference = s.noReference;
    e.refHz = s.refHz;
    e.altHz = s.altHz;
    e.ambiguous = s.ambiguous;
    e.spreadCents = s.spreadCents;
    e.frameCount = s.frameCount;
    e.confidence = 0.77;
    return e;
}

bool endsWith(const std::string& s, const std::string& end)
{
    // The length check comes first, since the subtraction would wrap for a shorter text and
    // compare would throw.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool startsWith(const std::string& s, const std::string& start)
{
    // No length check is needed: compare cuts the range at the end of the text, and a shorter text
    // is simply unequal.
    return s.compare(0, start.size(), start) == 0;
}

// Stands for a whole set of flags. Unchanged sets none and reports 0 Hz; OutOfRange and Ambiguous
// set undeterminable and keep the reading; PassThrough and Shift set decided, and only Shift has a
// ratio taken from the reading.
enum class Outcome { Unchanged, OutOfRange, Ambiguous, PassThrough, Shift };

// The order of the rules matters as much as the limits: a usable reference first, then the range
// from 426 to 456 Hz, then ambiguity, then the deadband, and last the shift.
TEST(TuningServiceDecide, EveryRuleGivesItsRatioFlagsAndExactText)
{
    const char* kUndecided = "未定（证据不足，原样播放）";
    const char* kNoReference = "无调律基准（环境音/纯节奏/无旋律），原样播放不变调";
    struct Case {
        const char* name;
        EstimateFields estimate;
        const char* deadband; // AUREL_DEADBAND_CENTS; nullptr: unset
        Outcome outcome;
        std::string message;
    };
    // The distance from 432 Hz is measured in cents, so 432.5 Hz is +2.0 and inside the default
    // deadband of 3, while 433 Hz is +4.0 and outside. A spread is shown above 5 cents and called
    // unstable above 10; between the two the other solution is left out. Few frames add the
    // estimate note only beyond 15 cents: 435 Hz is 12 away, 447 Hz is 59. NaN fails each
    // comparison, so a check for values of zero or less would let it through.
    const Case cases[] = {
        {"no estimate could be made", {.ok = false, .refHz = 0}, nullptr, Outcome::Unchanged, kUndecided},
        {"no tonal evidence", {.ok = false, .noReference = true, .refHz = 0}, nullptr, Outcome::Unchanged,
         kNoReference},
        {"ok without a reference", {.refHz = 0}, nullptr, Outcome::Unchanged, kUndecided},
        {"a negative reference", {.refHz = -440}, nullptr, Outcome::Unchanged, kUndecided},
        {"a reference that is not a number", {.refHz = std::nan("")}, nullptr, Outcome::Unchanged, kUndecided},
        {"425.9 Hz is out of range", {.refHz = 425.9}, nullptr, Outcome::OutOfRange,
         "调律超出可判定范围（实测 425.9Hz，差一个半音的镜像解无法区分），原样播放"},
        {"456.1 Hz is out of range", {.refHz = 456.1}, nullptr, Outcome::OutOfRange,
         "调律超出可判定范围（实测 456.1Hz，差一个半音的镜像解无法区分），原样播放"},
        {"out of range comes before ambiguous", {.refHz = 420, .altHz = 445, .ambiguous = true}, nullptr,
         Outcome::OutOfRange, "调律超出可判定范围（实测 420.0Hz，差一个半音的镜像解无法区分），原样播放"},
        {"426.0 Hz is in range", {.refHz = 426.0}, nullptr, Outcome::Shift, "426.0Hz→432Hz"},
        {"456.0 Hz is in range", {.refHz = 456.0}, nullptr, Outcome::Shift, "456.0Hz→432Hz"},
        {"ambiguous with its mirror", {.refHz = 452, .altHz = 426.66, .ambiguous = true}, nullptr,
         Outcome::Ambiguous, "调律无法唯一确定（可能 452.0Hz 或 426.7Hz，两者波形等价），原样播放"},
        {"ambiguous without a second solution", {.refHz = 452, .ambiguous = true}, nullptr, Outcome::Ambiguous,
         "调律无法唯一确定（实测约 452.0Hz，越出常见区间），原样播放"},
        {"432.5 Hz passes through", {.refHz = 432.5}, nullptr, Outcome::PassThrough,
         "已 432（实测 432.5Hz，+2.0 分币）（直通，不再变调）"},
        {"431.5 Hz passes through below", {.refHz = 431.5}, nullptr, Outcome::PassThrough,
         "已 432（实测 431.5Hz，-2.0 分币）（直通，不再变调）"},
        {"exactly 432 Hz", {.refHz = 432}, nullptr, Outcome::PassThrough,
         "已 432（实测 432.0Hz，+0.0 分币）（直通，不再变调）"},
        {"433 Hz (+4.0) is shifted", {.refHz = 433}, nullptr, Outcome::Shift, "433.0Hz→432Hz"},
        {"deadband 0: exactly 432 Hz passes", {.refHz = 432}, "0", Outcome::PassThrough,
         "已 432（实测 432.0Hz，+0.0 分币）（直通，不再变调）"},
        {"deadband 0: 432.5 Hz is shifted", {.refHz = 432.5}, "0", Outcome::Shift, "432.5Hz→432Hz"},
        {"deadband 20: 437 Hz (+19.9) passes", {.refHz = 437}, "20", Outcome::PassThrough,
         "已 432（实测 437.0Hz，+19.9 分币）（直通，不再变调）"},
        {"deadband 25 is refused: 437 Hz is shifted", {.refHz = 437}, "25", Outcome::Shift, "437.0Hz→432Hz"},
        {"deadband 25 is refused: 3 cents remain", {.refHz = 432.5}, "25", Outcome::PassThrough,
         "已 432（实测 432.5Hz，+2.0 分币）（直通，不再变调）"},
        {"deadband 3x is refused: 3 cents remain", {.refHz = 432.5}, "3x", Outcome::PassThrough,
         "已 432（实测 432.5Hz，+2.0 分币）（直通，不再变调）"},
        {"deadband 3x is refused: 433 Hz is shifted", {.refHz = 433}, "3x", Outcome::Shift, "433.0Hz→432Hz"},
        {"440 Hz with a narrow spread", {.refHz = 440}, nullptr, Outcome::Shift, "440.0Hz→432Hz"},
        {"a wide spread and the other solution", {.refHz = 440, .altHz = 415.3, .spreadCents = 12}, nullptr,
         Outcome::Shift, "440.0Hz（±12 分币，该曲音准不稳）（另有同波形解 415.3Hz）→432Hz"},
        {"the spread is rounded to whole cents", {.refHz = 440, .spreadCents = 12.6}, nullptr, Outcome::Shift,
         "440.0Hz（±13 分币，该曲音准不稳）→432Hz"},
        {"a middle spread hides the other solution", {.refHz = 440, .altHz = 415.3, .spreadCents = 7}, nullptr,
         Outcome::Shift, "440.0Hz（±7 分币）→432Hz"},
        {"a spread of exactly 10 is a middle one", {.refHz = 440, .altHz = 415.3, .spreadCents = 10}, nullptr,
         Outcome::Shift, "440.0Hz（±10 分币）→432Hz"},
        {"a spread of exactly 5 is not shown", {.refHz = 440, .altHz = 415.3, .spreadCents = 5}, nullptr,
         Outcome::Shift, "440.0Hz（另有同波形解 415.3Hz）→432Hz"},
        {"an other solution within 60 cents is the same note", {.refHz = 440, .altHz = 445}, nullptr,
         Outcome::Shift, "440.0Hz→432Hz"},
        {"few frames far from 432 Hz: an estimate", {.refHz = 447, .frameCount = 10}, nullptr, Outcome::Shift,
         "447.0Hz→432Hz（无稳定调律，此数为估算）"},
        {"19 frames are still few", {.refHz = 447, .frameCount = 19}, nullptr, Outcome::Shift,
         "447.0Hz→432Hz（无稳定调律，此数为估算）"},
        {"20 frames are enough", {.refHz = 447, .frameCount = 20}, nullptr, Outcome::Shift, "447.0Hz→432Hz"},
        {"few frames within 15 cents of 432 Hz", {.refHz = 435, .frameCount = 10}, nullptr, Outcome::Shift,
         "435.0Hz→432Hz"},
        {"the estimate note follows the spread", {.refHz = 447, .spreadCents = 8, .frameCount = 3}, nullptr,
         Outcome::Shift, "447.0Hz（±8 分币）→432Hz（无稳定调律，此数为估算）"},
        {"a pass-through shows the spread and the other solution",
         {.refHz = 432.5, .altHz = 457.9, .spreadCents = 12}, nullptr, Outcome::PassThrough,
         "已 432（实测 432.5Hz，+2.0 分币）（±12 分币，该曲音准不稳）（另有同波形解 457.9Hz）（直通，不再变调）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again on each decide, so the guard has to be created before the call and end with
        // the case.
        const ScopedSwitch deadband("AUREL_DEADBAND_CENTS", c.deadband);
        const TuningEstimate e = estimateOf(c.estimate);
        const TuningDecision d = TuningService::decide(e);
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.decided, c.outcome == Outcome::PassThrough || c.outcome == Outcome::Shift);
        EXPECT_EQ(d.alreadyAt432, c.outcome == Outcome::PassThrough);
        EXPECT_EQ(d.undeterminable, c.outcome == Outcome::OutOfRange || c.outcome == Outcome::Ambiguous);
        if (c.outcome == Outcome::Shift)
            EXPECT_DOUBLE_EQ(d.ratio, 432 / e.refHz);
        else
            EXPECT_EQ(d.ratio, 1.0);
        // An unusable reference is not passed on: -440 and NaN are both reported as 0.
        EXPECT_EQ(d.measuredHz, c.outcome == Outcome::Unchanged ? 0 : e.refHz);
        // Copied from the estimate whatever the outcome.
        EXPECT_EQ(d.confidence, e.confidence);
        EXPECT_EQ(d.spreadCents, e.spreadCents);
        EXPECT_EQ(d.ambiguous, e.ambiguous);
        EXPECT_EQ(d.altHz, e.altHz);
    }

    // The ratio of a shift stays between 432/456 and 432/426.
    EXPECT_NEAR(TuningService::decide(estimateOf({.refHz = 440})).ratio, 0.981818, 1e-6);
}

// The setting is taken as a whole or not at all. A value out of range is not clamped but replaced
// by the default, so 25 means 3 cents and not 20.
TEST(TuningServiceSettings, DeadbandIsAWholeDecimalNumberFromZeroToTwenty)
{
    struct Case {
        const char* value;
        double cents;
    };
    // The accepted forms match no single library parser: strtod would take " 4", "0x10" and "nan",
    // which are refused here, while "+4" is accepted although std::from_chars rejects a leading
    // plus. An empty value counts as unset.
    const Case cases[] = {
        {nullptr, 3}, {"", 3},      {"0", 0},    {"20", 20},   {"20.0", 20}, {"2.5", 2.5}, {".5", 0.5},
        {"+4", 4},    {"1e1", 10},  {"25", 3},   {"20.01", 3}, {"-1", 3},    {"3x", 3},    {"2,5", 3},
        {" 4", 3},    {"4 ", 3},    {"0x10", 3}, {"nan", 3},   {"inf", 3},   {"x", 3},     {"+", 3},
    };
    for (const Case& c : cases) {
        const ScopedSwitch deadband("AUREL_DEADBAND_CENTS", c.value);
        // Exact comparison is fine, as 2.5, 0.5 and the whole numbers have exact binary forms.
        EXPECT_EQ(TuningService::deadbandCents(), c.cents) << (c.value ? c.value : "(unset)");
    }
}

// The value is compared as text, not as a number or a word: "00", "0 " and "false" leave the
// estimator on, and so does an empty value.
TEST(TuningServiceSettings, OnlyTheValueZeroSwitchesTheOffsetEstimatorOff)
{
    struct Case {
        const char* value;
        bool enabled;
    };
    const Case cases[] = {{nullptr, true}, {"0", false}, {"1", true},     {"", true},
                          {"00", true},    {"0 ", true}, {"false", true}, {" 0", true}};
    for (const Case& c : cases) {
        const ScopedSwitch use("AUREL_USE_OFFSET_EST", c.value);
        EXPECT_EQ(TuningService::offsetEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
    }
}

using test::CommaLocale;

// Adds nothing to its base, whose write, writeBytes and pathOf the tests use, but gives them a
// suite name of their own.
class TuningServiceFiles : public AudioFilesTest {};

TEST_F(TuningServiceFiles, NumbersKeepTheirDecimalPointInADecimalCommaLocale)
{
    // Has to live to the end of the test, since each message and number below depends on the
    // active locale. An empty name means that no suitable locale was found, and the test is
    // skipped rather than failed.
    const CommaLocale comma(pathOf(""));
    if (comma.name().empty())
        GTEST_SKIP() << "no decimal-comma locale is installed and localedef could not make one";
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", 440.0);
    // Proves that the locale is really in force. Without this check the test would pass on an
    // ordinary locale and show nothing.
    ASSERT_STREQ(printed, "440,0") << "the locale " << comma.name() << " does not write a decimal comma";

    EXPECT_EQ(TuningService::decide(estimateOf({.refHz = 440})).message, "440.0Hz→432Hz");
    EXPECT_EQ(TuningService::decide(estimateOf({.refHz = 432.5})).message,
              "已 432（实测 432.5Hz，+2.0 分币）（直通，不再变调）");
    EXPECT_EQ(TuningService::decide(estimateOf({.refHz = 452, .altHz = 426.66, .ambiguous = true})).message,
              "调律无法唯一确定（可能 452.0Hz 或 426.7Hz，两者波形等价），原样播放");
    {
        // The deadband is read in the "C" locale too: "0.5" is half a cent, "0,5" no number.
        const ScopedSwitch half("AUREL_DEADBAND_CENTS", "0.5");
        EXPECT_EQ(TuningService::deadbandCents(), 0.5);
        // The song is 2.0 cents off, inside the default of 3 but outside 0.5, so the shift shows
        // that the setting took effect.
        EXPECT_EQ(TuningService::decide(estimateOf({.refHz = 432.5})).message, "432.5Hz→432Hz");
    }
    const ScopedSwitch comma5("AUREL_DEADBAND_CENTS", "0,5");
    // A parser that followed the locale would read 0.5 here; the fixed format refuses the comma
    // and falls back to the default.
    EXPECT_EQ(TuningService::deadbandCents(), 3);
}

// Takes each song through decoding, estimating and deciding, across formats, rates, channel counts
// and length limits. All the pitches lie between 426 and 456 Hz, so each song must be decided.
TEST_F(TuningServiceFiles, GeneratedSongsAreShiftedTo432OrPassedThrough)
{
    struct Case {
        const char* name;
        Music music;
        double a4Hz;
        int rate;
        int channels;
        int seconds; // of the measurement
    };
    const Case cases[] = {
        {"scale_432.wav", Music::Scale, 432, 44100, 2, 90},
        {"chords_432.mp3", Music::Chords, 432, 48000, 2, 12},
        {"chords_432.flac", Music::Chords, 432, 22050, 1, 0},
        {"scale_440.wav", Music::Scale, 440, 44100, 1, 90},
        {"chords_440.flac", Music::Chords, 440, 48000, 2, 90},
        {"scale_440.mp3", Music::Scale, 440, 44100, 2, 12},
        {"scale_445.mp3", Music::Scale, 445, 44100, 2, 90},
        {"chords_445.wav", Music::Chords, 445, 22050, 1, 90},
        {"scale_430.flac", Music::Scale, 430, 44100, 1, 90},
        {"chords_435.mp3", Music::Chords, 435, 44100, 1, 90},
        {"scale_438.wav", Music::Scale, 438, 48000, 1, 90},
        {"chords_448.flac", Music::Chords, 448, 44100, 2, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, test::music(c.music, c.a4Hz, c.rate, 8, c.channels));
        const TuningDecision d = TuningService::detect(path, c.seconds);
        // Fatal, so a song without a decision ends the test with its message instead of a row of
        // follow-up failures.
        ASSERT_TRUE(d.decided) << d.message;
        EXPECT_FALSE(d.undeterminable);
        // The tolerance is half the default deadband, so an accepted reading of a 432 Hz song also
        // passes through.
        EXPECT_NEAR(test::centsBetween(d.measuredHz, c.a4Hz), 0, 1.5) << d.measuredHz;
        if (c.a4Hz == 432) {
            EXPECT_TRUE(d.alreadyAt432);
            EXPECT_EQ(d.ratio, 1.0);
            // Stricter than the tolerance above on the low side: a reading below about 431.95 Hz
            // would print as 431.9 and fail.
            EXPECT_TRUE(startsWith(d.message, "已 432（实测 432.")) << d.message;
            EXPECT_TRUE(endsWith(d.message, "（直通，不再变调）")) << d.message;
            continue;
        }
        EXPECT_FALSE(d.alreadyAt432);
        EXPECT_NEAR(d.ratio, 432 / c.a4Hz, 0.0005);
        // Applies the ratio to the true pitch, not the measured one, and so shows the error left
        // in playback. A 445 Hz song read as 445.3 would land on 431.7 Hz, 1.2 cents low.
        EXPECT_NEAR(test::centsBetween(c.a4Hz * d.ratio, 432), 0, 2) << "the song lands on 432 Hz";
        // The text must go straight from "Hz" to the arrow, which also rules out a spread, a
        // second solution and the estimate note.
        EXPECT_TRUE(endsWith(d.message, "Hz→432Hz")) << d.message;
    }

    // A clean 440 Hz recording reads as exactly that.
    const TuningDecision d = TuningService::detect(pathOf("scale_440.wav"), 90);
    EXPECT_EQ(d.message, "440.0Hz→432Hz");
    EXPECT_NEAR(d.ratio, 0.981818, 1e-5);
}

// The same song with and without the merge step. Unlike the segment re-check of detectRobust,
// which moves such a song to its mirror, detect stays with the reading near 452 Hz.
TEST_F(TuningServiceFiles, ASongAtTheSemitoneSeamIsShiftedUnlessTheMergeIsOff)
{
    const std::string path = write("seam_452.wav", test::scaleSignal(452, 44100, 6));
    {
        // The inner block ends this setting before the second measurement, which needs the
        // default.
        const ScopedSwitch noMerge("AUREL_ABS_MERGE", "0");
        const TuningDecision d = TuningService::detect(path, 90);
        EXPECT_TRUE(d.undeterminable);
        EXPECT_TRUE(d.ambiguous);
        EXPECT_FALSE(d.decided);
        EXPECT_EQ(d.ratio, 1.0);
        // The decimals are left open since the reading may differ slightly from 452; the ending is
        // fixed text.
        EXPECT_TRUE(startsWith(d.message, "调律无法唯一确定（可能 452.")) << d.message;
        EXPECT_TRUE(endsWith(d.message, "Hz，两者波形等价），原样播放")) << d.message;
    }
    // With the defaults the absolute reading clears the mirror flag: the song is shifted
    // from 452 Hz, and its mirror a semitone below is named.
    const TuningDecision d = TuningService::detect(path, 90);
    ASSERT_TRUE(d.decided) << d.message;
    EXPECT_FALSE(d.ambiguous);
    // About 0.956, the largest shift downwards among the songs of these tests.
    EXPECT_NEAR(d.ratio, 432.0 / 452, 0.0005);
    EXPECT_TRUE(startsWith(d.message, "452.")) << d.message;
    EXPECT_NE(d.message.find("（另有同波形解 426."), std::string::npos) << d.message;
    EXPECT_TRUE(endsWith(d.message, "→432Hz")) << d.message;
}

// Two kinds of failure with different texts. Silence, noise and a click can be analysed but offer
// no pitch; a file that is too short, broken or missing gives no estimate at all.
TEST_F(TuningServiceFiles, FilesWithoutUsableMusicPlayUnchanged)
{
    const char* kUndecided = "未定（证据不足，原样播放）";
    const char* kNoReference = "无调律基准（环境音/纯节奏/无旋律），原样播放不变调";
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    // The files are written while the table is built, so all of them exist before the first
    // measurement.
    const Case cases[] = {
        {"a silent file", write("silence.wav", test::silence(4, 44100, 2)), kNoReference},
        {"a white-noise file", write("noise.flac", test::whiteNoise(0.1, 4, 44100, 2)), kNoReference},
        {"a click track", write("click.wav", test::singleClick(4, 1, 44100)), kNoReference},
        // At 48 kHz one analysis frame is 0.68 s.
        {"a 0.5 s file", write("short.wav", test::scaleSignal(440, 48000, 0.5)), kUndecided},
        {"an undecodable file", writeBytes("broken.flac", QByteArray(20000, '\x33')), kUndecided},
        {"a missing file", pathOf("missing.mp3"), kUndecided},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TuningDecision d = TuningService::detect(c.path, 0);
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.ratio, 1.0);
        EXPECT_FALSE(d.decided);
        // Not knowing the tuning is kept apart from having a reading that cannot be settled, which
        // is what undeterminable stands for.
        EXPECT_FALSE(d.undeterminable);
        EXPECT_EQ(d.measuredHz, 0);
    }
}

// Ties the two entry points together: estimate followed by decide must give the same text as
// detect on the same file and length. The song is estimated twice, so this also needs repeated
// runs to agree.
TEST_F(TuningServiceFiles, EstimateIsTheFileEstimate)
{
    const std::string path = write("scale_445.wav", test::scaleSignal(445, 44100, 4));
    const TuningEstimate e = TuningService::estimate(path, 0);
    ASSERT_TRUE(e.ok);
    EXPECT_NEAR(test::centsBetween(e.refHz, 445), 0, 1.5);
    EXPECT_EQ(TuningService::decide(e).message, TuningService::detect(path, 0).message);
}

} // namespace
} // namespace aurel
