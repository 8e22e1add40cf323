/*
 * Checks that utf8Prefix cuts a string to a byte limit and drops a character that would be split,
 * first with a table of small cases, then with one mixed status text.
 */
#include "core/text/Utf8Prefix.h"

#include <gtest/gtest.h>

namespace aurel {
namespace {

TEST(Utf8Prefix, AShortenedTextNeverEndsInsideACharacter)
{
    struct Case {
        std::string text;
        size_t max;
        std::string expected;
    };
    // The limit counts bytes, not characters: "ab✅" takes 2 + 3 bytes, so a limit of 4 falls
    // inside the mark and leaves "ab".
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abcdef", 4, "abcd"},
        {"a音", 3, "a"}, // 音 is three bytes
        {"a音", 4, "a音"},
        {"a音b", 4, "a音"},
        {"ab✅", 4, "ab"},
        {"a😀", 4, "a"}, // four-byte character
        {"a😀", 2, "a"},
        {"a😀", 5, "a😀"},
        {"é", 1, ""},
        {"▶ 快检", 3, "▶"},
        {"▶ 快检", 6, "▶ "},
        {"", 0, ""},
        {"\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"}, // no characters to keep whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8Prefix(c.text, c.max), c.expected) << c.text << " in " << c.max;
}

TEST(Utf8Prefix, AStatusTextIsCutOnlyAtCharacterBoundaries)
{
    const std::string text = "▶ 快检：440.0Hz"; // "▶" and the Chinese characters take 3 bytes
    EXPECT_EQ(utf8Prefix(text, 100), text);
    EXPECT_EQ(utf8Prefix(text, 3), "▶");
    // Byte 5 lies inside 快, which fills bytes 5 to 7.
    EXPECT_EQ(utf8Prefix(text, 5), "▶ ");
    EXPECT_EQ(utf8Prefix(text, 6), "▶ ");
    EXPECT_EQ(utf8Prefix(text, 7), "▶ 快");
    EXPECT_EQ(utf8Prefix(text, 2), "");
}

} // namespace
} // namespace aurel
