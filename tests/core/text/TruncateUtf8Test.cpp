/*
 * Checks that truncateUtf8 keeps the longest prefix of whole characters within a byte limit: 7
 * bytes hold "▶", the space and 快 (3 + 1 + 3).
 */
#include "core/text/TruncateUtf8.h"

#include <gtest/gtest.h>

namespace aurel {
namespace {

TEST(TruncateUtf8, CutsOnlyAtCharacterBoundaries)
{
    const std::string text = "▶ 快检：440.0Hz"; // "▶" and the Chinese characters take 3 bytes
    EXPECT_EQ(truncateUtf8(text, 100), text);
    EXPECT_EQ(truncateUtf8(text, 3), "▶");
    EXPECT_EQ(truncateUtf8(text, 5), "▶ ");
    EXPECT_EQ(truncateUtf8(text, 6), "▶ ");
    EXPECT_EQ(truncateUtf8(text, 7), "▶ 快");
    EXPECT_EQ(truncateUtf8(text, 2), "");
}

} // namespace
} // namespace aurel
