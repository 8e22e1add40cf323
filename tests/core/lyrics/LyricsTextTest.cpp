/*
 * Pins the two steps from a lyrics file to timed lines: decoding the bytes to UTF-8 and parsing
 * the LRC text. The reading tests write real files, since file type and size matter as much as
 * content. The UTF-8 check gets a table of its own because it decides whether text without a mark
 * is taken as it is or decoded as GBK. The parser tests need no files and compare time and text of
 * each resulting line, in order.
 */
#include "core/lyrics/LyricsText.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

namespace aurel::lyrics {
namespace {

// "你好，世界" in the encodings lyric files come in.
const std::string kUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C";
const std::string kGbk = "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7";
// Five characters of two bytes each, without a byte-order mark; the cases put the mark in front
// themselves.
const std::string kUtf16Le = std::string("\x60\x4F\x7D\x59\x0C\xFF\x16\x4E\x4C\x75", 10);
const std::string kUtf16Be = std::string("\x4F\x60\x59\x7D\xFF\x0C\x4E\x16\x75\x4C", 10);

// Gives each test a fresh folder, which is removed with its files when the test ends.
class ReadTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller can read it. Binary mode keeps line breaks as they are given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Makes a file of the given length without writing its content. The checks are EXPECT because
    // the ASSERT macros cannot be used in a function that returns a value.
    std::string sized(const std::string& name, off_t size)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0); // sparse: zero bytes, no disk used
        ::close(fd);
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(ReadTextTest, LyricFilesInEveryEncodingComeOutAsUtf8)
{
    // A mark settles the encoding: after the UTF-8 one even C4 E3 passes unchanged. Without a
    // mark, strict UTF-8 is tried and GBK is the fallback, so C0 AF comes out as a Chinese
    // character and not as a slash. Eleven bytes after a UTF-16 mark make five units, and the odd
    // last byte is dropped.
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
        bool ok;
    } cases[] = {
        {"utf-8 with a mark", "\xEF\xBB\xBF" + kUtf8, kUtf8, true},
        {"utf-8 without a mark", kUtf8, kUtf8, true},
        {"after a utf-8 mark nothing is checked", "\xEF\xBB\xBF\xC4\xE3", "\xC4\xE3", true},
        {"utf-16 le", "\xFF\xFE" + kUtf16Le, kUtf8, true},
        {"utf-16 le with a stray last byte", "\xFF\xFE" + kUtf16Le + "\x41", kUtf8, true},
        {"utf-16 be", "\xFE\xFF" + kUtf16Be, kUtf8, true},
        {"a utf-16 mark alone", "\xFF\xFE", "", false},
        {"gbk", kGbk, kUtf8, true},
        {"gbk with ascii", "[00:01.00]" + kGbk + "\n", "[00:01.00]" + kUtf8 + "\n", true},
        {"one byte", "a", "a", true},
        {"a cut-off utf-8 mark is gbk", "\xEF\xBB", "\xE9\x94\x98", true}, // 锘
        {"overlong utf-8 is not utf-8", "\xC0\xAF", "\xE8\x9C\xA1", true}, // 蜡
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("text" + std::to_string(index++) + ".lrc", c.bytes);
        // Starts as the opposite of the expected value, so a call that leaves the flag alone
        // fails.
        bool ok = !c.ok;
        EXPECT_EQ(readTextSmart(path, &ok), c.text);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(readTextSmart(path), c.text) << "the flag is optional";
    }

    // A byte GBK has no character for becomes the converter's stand-in; the rest stays.
    bool ok = false;
    // The literal is split because a hex escape takes in all hex digits that follow: \xFFcd would
    // be read as one escape.
    const std::string text = readTextSmart(write("broken.lrc", "ab\xFF" "cd"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(detail::validUtf8(text));
    EXPECT_EQ(text.substr(0, 2), "ab");
    EXPECT_EQ(text.substr(text.size() - 2), "cd");
    // Something has to stand between "ab" and "cd"; dropping the bad byte silently would leave
    // exactly four.
    EXPECT_GT(text.size(), 4u);
}

TEST_F(ReadTextTest, FilesThatCannotBeReadGiveNothing)
{
    const std::string fifo = dir_.path().toStdString() + "/pipe.lrc";
    // Nobody opens the other end, so a blocking open would hang the test here and not just fail
    // it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"empty file", write("empty.lrc", "")},
        {"missing file", dir_.path().toStdString() + "/missing.lrc"},
        {"folder", dir_.path().toStdString()},
        {"empty path", ""},
        {"a pipe without a writer does not block", fifo},
        {"64 MiB", sized("huge.lrc", off_t(1) << 26)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts true, so each failure has to clear it actively.
        bool ok = true;
        EXPECT_EQ(readTextSmart(c.path, &ok), "");
        EXPECT_FALSE(ok);
    }

    bool ok = false;
    // The limit excludes 64 MiB itself: 67108864 bytes are refused above, and 67108863 are read
    // here. The content is zero bytes, which are valid UTF-8, so the size stays the same.
    EXPECT_EQ(readTextSmart(sized("largest.lrc", (off_t(1) << 26) - 1), &ok).size(), (size_t(1) << 26) - 1);
    EXPECT_TRUE(ok) << "one byte under 64 MiB is still read";
}

TEST(Utf8Check, OnlyStrictUtf8Passes)
{
    // Some rows look well formed but decode to forbidden values: F4 90 80 80 would be U+110000, ED
    // A0 80 would be U+D800, and E0 80 AF is a slash written in three bytes. The row with an
    // embedded zero gives its length, as the string would otherwise end after "a".
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {kUtf8, true},
        {"\xF0\x9F\x8E\xB5", true},      // U+1F3B5
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xED\xA0\x80", false},         // a surrogate
        {"\xE0\x80\xAF", false},         // overlong
        {"\xF0\x80\x80\xAF", false},     // overlong
        {"\x80", false},                 // stray continuation
        {"\xE4\xBD", false},             // cut off at the end
        {"\xE4\x41\xA0", false},         // bad continuation
        {"\xF8\x88\x80\x80\x80", false}, // five-byte form
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::validUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

// The parts of a parsed line that the table below compares.
struct Expected {
    int32_t timeMs;
    std::string text;
};

TEST(ParseLrc, TimedLinesComeOutSortedWithEveryRuleApplied)
{
    // Fraction digits count by position: .5 is 500 ms, .34 is 340 ms, and from .123456 the first
    // three are kept. [1:2] is 60 + 2 seconds, and seconds above 59 simply add up, so [00:75] is
    // 75000 ms.
    const struct {
        const char* name;
        // Time tags count from the first column on and end at the first character that is not a
        // tag, even a blank. Inside a tag a blank may follow a number but not come before it. In
        // "[00:00:4294967296]"-like runs the digits must not wrap: 4294967296 cut to 32 bits would
        // be 0 and pass as a valid time.
        std::string lrc;
        // Lines are sorted by time, and equal times keep file order, so the sort must be stable.
        // An offset applies to the whole file wherever it stands, and results are held between 0
        // and INT32_MAX. 35791:23.647 is 2147460000 + 23647 = 2147483647, exactly the top; adding
        // 2000000000 to a time near it needs more than 32 bits before clamping.
        std::vector<Expected> lines;
    } cases[] = {
        {"two fraction digits", "[00:12.34]Hello", {{12340, "Hello"}}},
        {"no fraction", "[1:2]x", {{62000, "x"}}},
        {"one fraction digit", "[00:01.5]a", {{1500, "a"}}},
        {"three fraction digits", "[00:01.123]a", {{1123, "a"}}},
        {"more fraction digits are cut", "[00:01.123456]a", {{1123, "a"}}},
        {"seconds past 59", "[00:75]a", {{75000, "a"}}},
        {"several tags on one line",
         "[00:10.00][00:20.00]Chorus\n[00:15.00]Verse",
         {{10000, "Chorus"}, {15000, "Verse"}, {20000, "Chorus"}}},
        {"a blank between tags ends the run", "[00:10.00] [00:20.00]Chorus", {{10000, "[00:20.00]Chorus"}}},
        {"tags after text are text", "[00:01.00]a [00:02.00]b", {{1000, "a [00:02.00]b"}}},
        {"a time tag alone gives an empty line", "[00:05.00]", {{5000, ""}}},
        {"blanks around the text go", "[00:01.00]   hi  \t", {{1000, "hi"}}},
        {"metadata, indented and untimed lines give nothing",
         "[ar:Someone]\n[ti:Title]\n  [00:01.00]x\ntext [00:02.00]\n[00:03.00]kept",
         {{3000, "kept"}}},
        {"no time at all", "[ar:Someone]\njust words", {}},
        {"empty text", "", {}},
        {"equal times keep file order",
         "[00:02.00]first\n[00:01.00]zero\n[00:02.00]second\n[00:02.00][00:02.00]third",
         {{1000, "zero"}, {2000, "first"}, {2000, "second"}, {2000, "third"}, {2000, "third"}}},
        {"crlf line ends", "[00:01.00]a\r\n[00:02.00]b\r\n", {{1000, "a"}, {2000, "b"}}},
        {"trailing blanks before the tags are checked", "[00:01.00 ]a\n[00 :02]b", {{1000, "a"}, {2000, "b"}}},
        {"malformed tags are no times",
         "[00:01:02]a\n[ 00:01]b\n[00:01.]c\n[00:.5]d\n[:01]e\n[0x:01]f\n[00:01.5x]g",
         {}},
        {"an unterminated tag is text", "[00:01.00]a[b\n[00:02.00][open", {{1000, "a[b"}, {2000, "[open"}}},
        {"offset delays", "[OFFSET:+250]\n[00:01.00]a", {{1250, "a"}}},
        {"a negative offset stops at zero", "[00:10.00]a\n[offset:-20000]", {{0, "a"}}},
        {"the last offset wins, unreadable is zero", "[offset:300]\n[offset:abc]\n[00:01.00]a", {{1000, "a"}}},
        {"offset with leading blanks and trailing text", "[offset:  -500ms]\n[00:01.00]a", {{500, "a"}}},
        {"an offset that overflows is zero", "[offset:99999999999]\n[00:01.00]a", {{1000, "a"}}},
        {"digit runs beyond 32 bits are no times", "[99999999999:00]x\n[00:4294967296]y\n[00:01.00]z",
         {{1000, "z"}}},
        {"the largest time", "[35791:23.647]top", {{INT32_MAX, "top"}}},
        {"times beyond it are clamped", "[35792:00]a", {{INT32_MAX, "a"}}},
        {"an offset past the top is clamped", "[35791:23.000]a\n[offset:2000000000]", {{INT32_MAX, "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Line> got = parseLrc(c.lrc);
        // Must be fatal, because the loop below indexes both lists by the same number. It also
        // ends the test, so later cases do not run after a mismatch.
        ASSERT_EQ(got.size(), c.lines.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].timeMs, c.lines[i].timeMs) << "line " << i;
            EXPECT_EQ(got[i].text, c.lines[i].text) << "line " << i;
        }
    }
}

} // namespace
} // namespace aurel::lyrics
