/*
 * Checks that cformat and fixedDecimal write decimal points while the process locale uses a
 * decimal comma, and that cformat neither disturbs that locale nor cuts long results. The locale
 * tests create a CommaLocale in a temporary folder and skip when none is available.
 */
#include "core/text/CFormat.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <limits>

namespace aurel {
namespace {

TEST(CFormat, StatusNumbersKeepTheirDecimalPointInEveryLocale)
{
    QTemporaryDir dir;
    const test::CommaLocale comma(dir.path().toStdString());
    if (comma.name().empty())
        GTEST_SKIP() << "no decimal-comma locale is installed and localedef could not make one";
    char plain[32];
    std::snprintf(plain, sizeof plain, "%.1f", 440.0);
    // Plain snprintf must show the comma first, or the checks below would pass without proving
    // anything.
    ASSERT_STREQ(plain, "440,0") << "the locale writes a decimal comma";
    EXPECT_EQ(cformat("▶ 手动指定 %.1fHz→432Hz", 440.0), "▶ 手动指定 440.0Hz→432Hz");
    EXPECT_EQ(cformat("%.2f|%.0f%%|%s|%d", 432.456, 80.4, "文字", 7), "432.46|80%|文字|7");
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    EXPECT_STREQ(plain, "1,5") << "the caller's locale is back after the call";
}

TEST(CFormat, FixedDecimalsAreWrittenAsPrintfWritesThemInTheCLocale)
{
    QTemporaryDir dir;
    const test::CommaLocale comma(dir.path().toStdString());
    if (comma.name().empty())
        GTEST_SKIP() << "no decimal-comma locale is installed and localedef could not make one";
    struct Case {
        double value;
        int decimals;
        bool sign;
        const char* text;
    };
    // Ties are judged on the stored binary value: 1.25 is exact and goes to the even 1.2, while
    // 0.05 is stored slightly high and becomes 0.1. With the sign flag set, infinity gains a plus
    // but NaN does not.
    const Case cases[] = {
        {440.0, 1, false, "440.0"},
        {432.456, 2, false, "432.46"},
        {1.25, 1, false, "1.2"},   // an exact tie rounds to even, as printf does
        {-3.5, 0, false, "-4"},
        {-0.04, 1, false, "-0.0"}, // the sign of a value that rounds to zero stays
        {0.05, 1, true, "+0.1"},
        {0.0, 1, true, "+0.0"},
        {-0.0, 1, true, "-0.0"},
        {-12.34, 1, true, "-12.3"},
        {std::numeric_limits<double>::infinity(), 0, true, "+inf"},
        {std::numeric_limits<double>::quiet_NaN(), 1, true, "nan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixedDecimal(c.value, c.decimals, c.sign), c.text) << c.value << " " << c.decimals << " " << c.sign;
}

TEST(CFormat, LongTextsAreNotCut)
{
    // The result has 5001 characters, so a small fixed buffer would lose the closing mark.
    const std::string long_(5000, 'x');
    EXPECT_EQ(cformat("%s!", long_.c_str()), long_ + "!");
    EXPECT_EQ(cformat("%s", ""), "");
}

} // namespace
} // namespace aurel
