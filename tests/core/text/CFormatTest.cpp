#include "core/text/CFormat.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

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
    ASSERT_STREQ(plain, "440,0") << "the locale writes a decimal comma";
    EXPECT_EQ(cformat("▶ 手动指定 %.1fHz→432Hz", 440.0), "▶ 手动指定 440.0Hz→432Hz");
    EXPECT_EQ(cformat("%.2f|%.0f%%|%s|%d", 432.456, 80.4, "文字", 7), "432.46|80%|文字|7");
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    EXPECT_STREQ(plain, "1,5") << "the caller's locale is back after the call";
}

TEST(CFormat, LongTextsAreNotCut)
{
    const std::string long_(5000, 'x');
    EXPECT_EQ(cformat("%s!", long_.c_str()), long_ + "!");
    EXPECT_EQ(cformat("%s", ""), "");
}

} // namespace
} // namespace aurel
