/*
 * Checks how a tuning measurement becomes a playback decision: the text shown, the ratio played,
 * the reference in Hz and the outcome. Small builders fill the measurement records by hand, so no
 * audio is involved. A table passes them through the choice functions, and one parameterized test
 * compares the finished choice with the four expected values. Two plain tests cover which choices
 * carry a reference and how the ratio and percentage helpers treat values outside their range.
 */
#include "core/analysis/ShiftChoice.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>

namespace aurel {
namespace {

using O = MeasurementOutcome;

// With at432 set the ratio is exactly 1, although 432 / 432.1 would be 0.99977: a song that counts
// as tuned to 432 is not corrected by a remainder. Otherwise 440 Hz gives 432 / 440 = 0.98182.
TuningDecision decided(double hz, double confidence, const std::string& message, bool at432 = false)
{
    TuningDecision d;
    d.measuredHz = hz;
    d.ratio = at432 ? 1.0 : 432.0 / hz;
    d.confidence = confidence;
    d.decided = true;
    d.alreadyAt432 = at432;
    d.message = message;
    return d;
}

// Leaves decided and ratio at their defaults. The tests use two kinds: 470 Hz with undeterminable
// set, where a pitch was measured but cannot be settled, and 0 Hz without it, where nothing was
// found.
TuningDecision refused(double hz, bool undeterminable, const std::string& message)
{
    TuningDecision d;
    d.measuredHz = hz;
    d.undeterminable = undeterminable;
    d.message = message;
    return d;
}

// ok follows from hz, so reading(0, 0) stands for a detector that found nothing.
PitchResult reading(float hz, float confidence)
{
    PitchResult r;
    r.hz = r.shiftHz = hz;
    r.confidence = confidence;
    r.ok = hz > 0;
    return r;
}

CachedReading cached(double hz, double confidence, bool verified = false)
{
    CachedReading c;
    c.hz = hz;
    c.confidence = confidence;
    c.verifiedCopy = verified;
    return c;
}

// The choice is already computed when a row is built, so the test body only compares. A refHz of 0
// is expected where the choice names no reference.
struct Case {
    const char* name;
    ShiftChoice choice;
    std::string message;
    double ratio;
    double refHz;
    O outcome;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// failures instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ShiftChoiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(ShiftChoiceTest, TheTextRatioAndOutcomeFollowTheReference)
{
    const Case& c = GetParam();
    EXPECT_EQ(c.choice.message, c.message);
    EXPECT_NEAR(c.choice.ratio, c.ratio, 1e-12);
    EXPECT_NEAR(c.choice.refHz, c.refHz, 1e-9);
    // Compared as integers so that a mismatch prints two plain numbers.
    EXPECT_EQ(int(c.choice.outcome), int(c.outcome));
}

// Longer than the limit of 199 bytes. The prefix "▶ 精测：" takes 13 bytes in UTF-8, so 186 of the
// 300 letters remain and the percentage that would follow them is cut off.
const std::string kLongReason(300, 'x');

// Several rows differ in one input to pin a rule. At a confidence of 0.40, 447 Hz is marked as an
// estimate and 434 Hz is not. At 470 Hz the cached reading is refused when the second argument is
// true, and shifted by 432 / 470 = 0.919 when it is false. The 2100 Hz row keeps its reference and
// text but plays at 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, ShiftChoiceTest,
    ::testing::Values(
        Case{"a reference given by hand", manualChoice(440.0), "▶ 手动指定 440.0Hz→432Hz", 432.0 / 440.0, 440.0,
             O::Shifted},
        Case{"an absurd hand-given reference plays unshifted", manualChoice(2100.0), "▶ 手动指定 2100.0Hz→432Hz",
             1.0, 2100.0, O::Shifted},
        Case{"measuring ignored", ignoredChoice(), "原样播放（已忽略检测）", 1.0, 0, O::None},
        Case{"nothing known", unknownChoice(), "▶ 原样播放（检测中，完成后自动调律）", 1.0, 0, O::Measuring},
        Case{"a confident cached 440", cachedChoice(cached(440.0, 0.8), true),
             "▶ 读取检测结果 440.0Hz→432Hz（缓存，80%）", 432.0 / 440.0, 440.0, O::Shifted},
        Case{"a weak cached reading far from 432 is an estimate", cachedChoice(cached(447.0, 0.40), true),
             "▶ 读取检测结果 447.0Hz→432Hz（缓存，40%）（无稳定调律，此数为估算）", 432.0 / 447.0, 447.0, O::Shifted},
        Case{"a weak cached reading near 432 is not", cachedChoice(cached(434.0, 0.40), true),
             "▶ 读取检测结果 434.0Hz→432Hz（缓存，40%）", 432.0 / 434.0, 434.0, O::Shifted},
        Case{"a cached reading at 432 passes through", cachedChoice(cached(432.2, 0.9), true),
             "▶ 已 432（缓存 432.2Hz，不再变调）", 1.0, 432.2, O::PassedThrough432},
        Case{"a verified copy is never shifted twice", cachedChoice(cached(432.4, 1.0, true), true),
             "▶ 已 432（本机转存，落点 432.40Hz，不再变调）", 1.0, 0, O::PassedThrough432},
        Case{"a cached reading outside the tunings is refused again", cachedChoice(cached(470.0, 0.9), true),
             "▶ 调律超出可判定范围（实测 470.0Hz，差一个半音的镜像解无法区分），原样播放（缓存 470.0Hz）", 1.0, 470.0,
             O::Undecided},
        Case{"the plain detector takes any cached reading", cachedChoice(cached(470.0, 0.9), false),
             "▶ 读取检测结果 470.0Hz→432Hz（缓存，90%）", 432.0 / 470.0, 470.0, O::Shifted},
        Case{"a cached confidence above 1 shows 100 %", cachedChoice(cached(440.0, 2.0), false),
             "▶ 读取检测结果 440.0Hz→432Hz（缓存，100%）", 432.0 / 440.0, 440.0, O::Shifted},
        Case{"a decided quick result", quickChoice(decided(440.0, 0.9, "440.0Hz→432Hz")),
             "▶ 快检：440.0Hz→432Hz（90%）", 432.0 / 440.0, 440.0, O::Shifted},
        Case{"a quick result at 432", quickChoice(decided(432.1, 0.9, "已 432", true)), "▶ 快检：已 432（90%）", 1.0,
             432.1, O::PassedThrough432},
        Case{"an undecided quick result still measures", quickChoice(refused(0, false, "未定")),
             "▶ 原样播放（快检未定，后台全曲精测中，出结果自动调律）", 1.0, 0, O::Measuring},
        Case{"a quick detector reading", quickChoice(reading(440.0f, 0.9f)),
             "▶ 检测已升级：快检 440.0Hz→432Hz（90%）", 432.0 / 440.0, 440.0, O::Shifted},
        Case{"no quick detector reading", quickChoice(reading(0, 0)),
             "▶ 原样播放（快检未定，后台全曲精测中，出结果自动调律）", 1.0, 0, O::Measuring},
        Case{"a decided precise result", preciseChoice(decided(441.0, 0.95, "441.0Hz→432Hz")),
             "▶ 精测：441.0Hz→432Hz（95%）", 432.0 / 441.0, 441.0, O::Shifted},
        Case{"a precise reading that cannot be decided", preciseChoice(refused(470.0, true, "调律超出可判定范围")),
             "⚠️ 调律超出可判定范围", 1.0, 0, O::Undecided},
        Case{"a precise measurement without a reading fails",
             preciseChoice(refused(0, false, "无调律基准（环境音/纯节奏/无旋律），原样播放不变调")),
             "⚠️ 无调律基准（环境音/纯节奏/无旋律），原样播放不变调", 1.0, 0, O::Failed},
        Case{"a precise detector reading above 100 % shows 100 %", preciseChoice(reading(440.0f, 2.0f)),
             "▶ 检测已升级：440.0Hz→432Hz（100%）", 432.0 / 440.0, 440.0, O::Shifted},
        Case{"no precise detector reading", preciseChoice(reading(0, 0)), "⚠️ 未检测到，已入疑难队列（原样播放）",
             1.0, 0, O::Failed},
        Case{"a long precise text stops at 199 bytes", preciseChoice(decided(440.0, 0.5, kLongReason)),
             ("▶ 精测：" + kLongReason).substr(0, 199), 432.0 / 440.0, 440.0, O::Shifted}),
    [](const auto& info) {
        // "a reference given by hand" -> "AReferenceGivenByHand"
        std::string name;
        // GoogleTest accepts only letters, digits and underscores here, and names must be unique
        // within the suite. Other characters are dropped and raise the next letter: "a cached
        // confidence above 1 shows 100 %" becomes ACachedConfidenceAbove1Shows100.
        bool upper = true;
        for (const char* p = info.param.name; *p; ++p) {
            // The cast matters because isalnum is undefined for negative char values, which bytes
            // outside ASCII can have.
            if (std::isalnum(static_cast<unsigned char>(*p))) {
                name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
                upper = false;
            } else {
                upper = true;
            }
        }
        return name;
    });

TEST(ShiftChoice, OnlyAReferenceReplacesTheRatioAndUnshiftedModePlaysOne)
{
    EXPECT_TRUE(quickChoice(reading(440.0f, 0.9f)).carriesReference());
    // A song at 432 plays with ratio 1 and still carries its reference, so the ratio alone cannot
    // tell it from a song without a result.
    EXPECT_TRUE(preciseChoice(decided(432.1, 0.9, "", true)).carriesReference());
    EXPECT_FALSE(quickChoice(reading(0, 0)).carriesReference());
    // The 470 Hz that was measured but refused does not count as a reference.
    EXPECT_FALSE(preciseChoice(refused(470.0, true, "")).carriesReference());
    EXPECT_FALSE(preciseChoice(reading(0, 0)).carriesReference());
    EXPECT_EQ(manualChoice(440.0).ratioPlayed(true), 1.0);
    EXPECT_NEAR(manualChoice(440.0).ratioPlayed(false), 432.0 / 440.0, 1e-12);
}

TEST(ShiftChoice, RatiosAndPercentagesStayWithinTheirRange)
{
    EXPECT_NEAR(ratioForReference(440.0), 432.0 / 440.0, 1e-12);
    // NaN fails every ordered comparison, so a check written as "too low or too high" would let it
    // through; it has to end at 1 like the other unusable values.
    for (double hz : {0.0, -5.0, 2000.5, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()})
        EXPECT_EQ(ratioForReference(hz), 1.0) << hz;
    EXPECT_EQ(shownPercent(0.45), 45.0);
    EXPECT_EQ(shownPercent(2.0), 100.0);
    EXPECT_EQ(shownPercent(-0.1), 0.0);
    EXPECT_EQ(shownPercent(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

} // namespace
} // namespace aurel
