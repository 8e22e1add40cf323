/*
 * Checks how a song's file name becomes the short key of pinyin initials, and how one character
 * code becomes one letter. The first test feeds whole names through pinyinInitials, the second
 * feeds bare codes to pinyinInitialOf, and the last repeats a call. Tables drive the first two,
 * with a failing row naming itself.
 */
#include "app/library/PinyinInitials.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

namespace aurel {
namespace {

using test::u;

TEST(PinyinInitials, FileNamesGetTheKeyTheSearchMatches)
{
    struct Case {
        const char* what;
        const char* name;
        const char* key;
    };
    const Case cases[] = {
        {"first-level characters give their initials", "梦里.mp3", "mlmp3"},
        {"mixed with ASCII", "梦雨 Live(2).flac", "mylive2flac"},
        {"upper case is lowered, digits kept, blanks and dots dropped", "Song 1.MP3", "song1mp3"},
        {"the first and last character of the first level", "啊座", "az"},
        {"a reading with o", "哦", "o"},
        {"traditional forms outside every range", "夢東愛", ""},
        {"second-level and rare characters", "亍鑫龘", ""},
        {"a character outside GBK (CJK extension A)", "\xE3\x90\x80", ""},
        {"a character outside the BMP", "\xF0\xA0\x80\x80" "a", "a"},
        {"kana, Latin letters with accents, circled digits", "あé①", ""},
        {"the euro sign has a one-byte code", "€5", "5"},
        // The ranges compare the whole code as a number, so a GBK extension character
        // whose code lies inside a range gets that range's letter: 裡 is D165.
        {"a GBK extension code inside a range", "裡", "x"},
        {"empty", "", ""},
    };
    // A null and an empty QString compare equal, so rows with key "" accept either.
    for (const Case& c : cases)
        EXPECT_EQ(pinyinInitials(u(c.name)), QString::fromLatin1(c.key)) << c.what;
}

TEST(PinyinInitials, EveryRangeGivesItsLetterAndNothingOutsideThem)
{
    // A letter of 0 means the code has no initial.
    struct Case {
        int code;
        char letter;
    };
    // Neighbouring codes pin the borders: 0xB0A0 gives nothing, 0xB0A1 to 0xB0C4 give 'a', 0xB0C5
    // already 'b'. No range yields i, u or v, hence the steps from h to j and t to w.
    const Case cases[] = {
        {0xB0A0, 0},   {0xB0A1, 'a'}, {0xB0C4, 'a'}, {0xB0C5, 'b'}, {0xB2C1, 'c'}, {0xB4EE, 'd'},
        {0xB6EA, 'e'}, {0xB7A2, 'f'}, {0xB8C1, 'g'}, {0xB9FE, 'h'}, {0xBBF7, 'j'}, {0xBFA6, 'k'},
        {0xC0AC, 'l'}, {0xC2E8, 'm'}, {0xC4C3, 'n'}, {0xC5B6, 'o'}, {0xC5BD, 'o'}, {0xC5BE, 'p'},
        {0xC6DA, 'q'}, {0xC8BB, 'r'}, {0xC8F6, 's'}, {0xCBFA, 't'}, {0xCDDA, 'w'}, {0xCEF4, 'x'},
        {0xD1B9, 'y'}, {0xD4D1, 'z'}, {0xD7F9, 'z'}, {0xD7FA, 0},   {0xD8A1, 0},   {0xA1A1, 0},
        {0, 0},        {0xFFFF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pinyinInitialOf(c.code), c.letter) << std::hex << c.code;
}

// Asking for a key must not change what a later call with the same name returns.
TEST(PinyinInitials, AKeyStaysTheSameWhenAskedAgain)
{
    const QString name = u("梦里花落知多少.mp3");
    const QString first = pinyinInitials(name);
    EXPECT_EQ(first, QStringLiteral("mlhlzdsmp3"));
    EXPECT_EQ(pinyinInitials(name), first);
}

} // namespace
} // namespace aurel
