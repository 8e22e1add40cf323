/*
 * Pins the way of online lyrics from a song's title and artist to a cache entry: the key, the
 * request address, the judgement of the reply, and what is stored and read back. The cache tests
 * share a fixture that writes the files of one key and sets their age against a fixed moment, so
 * no test has to wait. A found text lives in a .lrc file and a miss in a .none file beside it, and
 * several cases check what holds when both or neither exist. The remaining tests cover the text
 * helpers, which take and return plain values.
 */
#include "core/lyrics/OnlineLyrics.h"

#include "tests/support/ScopedSwitch.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace aurel::lyrics {
namespace {

using test::u;

// Reduces lines to pairs, which can be compared as whole lists and printed when they differ.
std::vector<std::pair<int, std::string>> timesAndTexts(const std::vector<Line>& lines)
{
    std::vector<std::pair<int, std::string>> out;
    for (const Line& line : lines)
        out.emplace_back(line.timeMs, line.text);
    return out;
}

TEST(OnlineLyrics, TheCacheKeyNamesASongByItsTrimmedLowerCaseTitleAndArtist)
{
    const struct {
        const char* title;
        const char* artist;
        // The first two rows share one hash because blanks and case are removed before hashing:
        // both become "song|artist". Changing that text in any way would orphan the entries
        // already cached.
        const char* key; // SHA-1 of the UTF-8 of "title|artist"
    } cases[] = {
        {"Song", "Artist", "8ea2e3081ba298081c0e06bd8bb042bfbd90c7ac"},
        {"  SONG\t", " artist ", "8ea2e3081ba298081c0e06bd8bb042bfbd90c7ac"},
        {"晴天", "周杰伦", "f9c30eda1805ec610dc6f57ad7d075978f58379b"},
        {"Straße", "ÄRZTE", "3f3f6483753e5800238f714f06dd331bec057661"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lyricsCacheKey(u(c.title), u(c.artist)).toStdString(), c.key) << c.title;
    // An empty artist still gives a usable key, but a different one.
    EXPECT_NE(lyricsCacheKey(u("Song"), u("Artist")), lyricsCacheKey(u("Song"), QString()))
        << "the artist is part of the key";
}

TEST(OnlineLyrics, TheCacheFolderIsTheDataDirectorysLyricsFolderMadeOnDemand)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Neither "deep" nor "data" exists yet, so the whole chain of folders has to be made, not just
    // the last one.
    const QString data = root.path() + u("/deep/data");
    test::ScopedSwitch env("AUREL_DATA_DIR", data.toUtf8().constData());
    EXPECT_EQ(lyricsCacheDir(), data + u("/lyrics"));
    EXPECT_TRUE(QFileInfo(data + u("/lyrics")).isDir());
}

TEST(OnlineLyrics, ATrailing432HzMarkIsNotPartOfTheTitle)
{
    // The mark goes only at the end of the title, along with the separator before it, and the case
    // of "Hz" does not matter. A bare 432 is kept, as it may be part of the name. A title that is
    // nothing but the mark becomes empty.
    const struct {
        const char* title;
        const char* stripped;
    } cases[] = {
        {"Song_432Hz", "Song"},
        {"Song - 432 赫兹", "Song"},
        {"Song 432HZ", "Song"},
        {"Song 432hZ", "Song"},
        {"  Song  ", "Song"},
        {"432Hz", ""},
        {"Song 432", "Song 432"},
        {"432Hz Song", "432Hz Song"},
        {"Song 432Hz live", "Song 432Hz live"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lyricsStrip432(u(c.title)).toStdString(), c.stripped) << c.title;
}

TEST(OnlineLyrics, TextWithoutTimeTagsBecomesUntimedLines)
{
    EXPECT_EQ(timesAndTexts(lyricsParseAny(u("[00:01.00]one\n[00:02.50]two\n"))),
              (std::vector<std::pair<int, std::string>>{{1000, "one"}, {2500, "two"}}));
    // Without a time tag each line that is not blank is trimmed and gets time 0, so blank lines
    // leave no gap in the result.
    EXPECT_EQ(timesAndTexts(lyricsParseAny(u("  first \r\n\n\t第二行\n   \n"))),
              (std::vector<std::pair<int, std::string>>{{0, "first"}, {0, "第二行"}}));
    EXPECT_TRUE(lyricsParseAny(u(" \n\r\n")).empty());
}

TEST(OnlineLyrics, LocalLyricsGoToTheServiceTimedOnlyWhenEveryLineIsAfterZero)
{
    // 185200 ms is 3 minutes, 5 seconds and 20 hundredths. The lines come out in the order given;
    // nothing sorts them here.
    const std::vector<Line> timed = {{185200, "副歌"}, {1000, "a"}, {3599990, "last"}};
    EXPECT_EQ(localLrcText(timed), u("[03:05.20]副歌\n[00:01.00]a\n[59:59.99]last\n"));
    // One line at 0 takes the tags off all of them, so the 5000 ms of the second line are lost as
    // well.
    const std::vector<Line> fromZero = {{0, "intro"}, {5000, "verse"}};
    EXPECT_EQ(localLrcText(fromZero), u("intro\nverse\n")) << "a line at 00:00.00 cannot be told from an untimed one";
    EXPECT_EQ(localLrcText({}), QString());
}

TEST(OnlineLyrics, TheLookupAddressCarriesEveryValuePercentEncoded)
{
    const QString base = u("http://127.0.0.1:8080");
    const struct {
        const char* what;
        const char* title;
        const char* artist;
        // The value is rounded to whole seconds: 187.5 gives 188 and 187.4 gives 187. 0.6 is sent
        // as 1, but 0.5 is left out, like zero, infinity and a value that is no number.
        double duration;
        const char* encoded;
    } cases[] = {
        {"title, artist and rounded duration", "Song", "Artist", 187.5, "http://127.0.0.1:8080/lyric?title=Song&artist=Artist&duration=188"},
        {"a plus stays a plus, not a space", "A+B", "C&D=E", 187.4,
         "http://127.0.0.1:8080/lyric?title=A%2BB&artist=C%26D%3DE&duration=187"},
        {"Chinese as UTF-8 bytes", "晴天", "周杰伦", 0.6,
         "http://127.0.0.1:8080/lyric?title=%E6%99%B4%E5%A4%A9&artist=%E5%91%A8%E6%9D%B0%E4%BC%A6&duration=1"},
        {"no artist, no artist key", "a b", "", 0.5, "http://127.0.0.1:8080/lyric?title=a%20b"},
        {"no known duration", "x", "", 0, "http://127.0.0.1:8080/lyric?title=x"},
        {"a duration that is no number", "x", "", std::nan(""), "http://127.0.0.1:8080/lyric?title=x"},
        {"an endless duration", "x", "", std::numeric_limits<double>::infinity(), "http://127.0.0.1:8080/lyric?title=x"},
    };
    for (const auto& c : cases) {
        const QUrl url = lyricsLookupUrl(base, u(c.title), u(c.artist), c.duration);
        // Compares the encoded form, since the decoded one would hide whether a plus or an
        // ampersand was escaped.
        EXPECT_EQ(url.toEncoded().toStdString(), c.encoded) << c.what;
    }
    // Blanks around the base are dropped too, while its own path stays in front of "/lyric".
    EXPECT_EQ(lyricsLookupUrl(u(" https://lyrics.example/api/ "), u("x"), QString(), 0).toEncoded().toStdString(),
              "https://lyrics.example/api/lyric?title=x")
        << "a base with a path and a trailing slash";
    // An address without a scheme is refused like a foreign scheme or a missing host; the caller
    // gets an invalid URL and no guess.
    for (const char* bad : {"", "   ", "ftp://127.0.0.1", "file:///etc", "127.0.0.1:80", "http://"})
        EXPECT_FALSE(lyricsLookupUrl(u(bad), u("x"), QString(), 0).isValid()) << "no request for the base '" << bad << "'";
}

// Holds one folder, one key and one moment for a test, so files written by the helpers are those
// the cache functions look for.
class LyricsCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char* suffix) const { return dir.path() + u("/") + key + u(suffix); }
    // A failed ASSERT in here leaves just this helper and not the test that called it; the checks
    // on the cache then fail in turn.
    void write(const char* suffix, const QByteArray& bytes) const
    {
        QFile file(path(suffix));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The age of lyrics is taken from the file's modification time, so it is set back here. Call
    // it after write(), which would make the file new again. ReadWrite keeps the content, where
    // WriteOnly would truncate it.
    void age(const char* suffix, qint64 seconds) const
    {
        QFile file(path(suffix));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-seconds), QFileDevice::FileModificationTime));
    }
    // A negative argument gives a time in the future. The format has whole seconds, so the stamp
    // can lie up to a second earlier than asked for.
    QByteArray stamp(qint64 secondsAgo) const { return now.addSecs(-secondsAgo).toString(Qt::ISODate).toUtf8(); }

    QTemporaryDir dir;
    const QString key = lyricsCacheKey(u("Song"), u("Artist"));
    // Taken once for each test; ages and lookups then count from the same instant, however long
    // the test runs.
    const QDateTime now = QDateTime::currentDateTime();
};

constexpr qint64 kDay = 86400;

TEST_F(LyricsCacheTest, FoundLyricsAreFreshFor30DaysAndMissesFor7)
{
    using Kind = CachedLyrics::Kind;
    const QByteArray lrc = "[00:01.00]one\n[00:02.00]two\n";
    // Lyrics stay fresh through the thirtieth day, even an hour past it, and turn stale at 31.
    // Stale lyrics are still returned, but an expired miss becomes Nothing. A .lrc file outranks a
    // .none file: old lyrics win over a recent miss, and a blank .lrc beside a fresh miss gives
    // Nothing. A miss dated in the future counts as fresh.
    const struct {
        const char* what;
        QByteArray lrcBytes; // empty: no .lrc file
        qint64 lrcAge;
        QByteArray noneBytes; // empty: no .none file
        Kind kind;
        bool fresh;
        size_t lines;
    } cases[] = {
        {"nothing cached", {}, 0, {}, Kind::Nothing, false, 0},
        {"lyrics written just now", lrc, 0, {}, Kind::Lyrics, true, 2},
        {"lyrics 30 days old", lrc, 30 * kDay + 3600, {}, Kind::Lyrics, true, 2},
        {"lyrics 31 days old: shown, and asked again", lrc, 31 * kDay, {}, Kind::Lyrics, false, 2},
        {"plain lyrics", "first\nsecond\nthird\n", 0, {}, Kind::Lyrics, true, 3},
        {"a lyrics file with no text", " \n", 0, stamp(0), Kind::Nothing, false, 0},
        {"a miss 6 days 23 hours ago", {}, 0, stamp(7 * kDay - 3600), Kind::Miss, true, 0},
        {"a miss 7 days ago", {}, 0, stamp(7 * kDay), Kind::Nothing, false, 0},
        {"a miss dated in the future", {}, 0, stamp(-3 * kDay), Kind::Miss, true, 0},
        {"a miss with blanks around its time", {}, 0, "  " + stamp(60) + "\n", Kind::Miss, true, 0},
        {"a miss whose text is no time", {}, 0, "yesterday", Kind::Nothing, false, 0},
        {"old lyrics beside a recent miss", lrc, 40 * kDay, stamp(60), Kind::Lyrics, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one key, so files left by the case before would change the result.
        QFile::remove(path(".lrc"));
        QFile::remove(path(".none"));
        if (!c.lrcBytes.isEmpty()) {
            write(".lrc", c.lrcBytes);
            age(".lrc", c.lrcAge);
        }
        if (!c.noneBytes.isEmpty())
            write(".none", c.noneBytes);
        const CachedLyrics cached = readLyricsCache(dir.path(), key, now);
        EXPECT_EQ(cached.kind, c.kind);
        EXPECT_EQ(cached.fresh, c.fresh);
        EXPECT_EQ(cached.lines.size(), c.lines);
    }
    // Another song's files say nothing about this one.
    write(".lrc", lrc);
    // The lyrics just written belong to the fixture's key, and a lookup with another title must
    // not find them.
    EXPECT_EQ(readLyricsCache(dir.path(), lyricsCacheKey(u("Other"), u("Artist")), now).kind, Kind::Nothing);
}

TEST_F(LyricsCacheTest, OnlyAnExplicitAnswerOfTheServiceCounts)
{
    // With an error status the body has to speak of "found" to count as an answer; with a good
    // status any JSON object does, and an empty one is a miss. Synced text is preferred to plain,
    // and plain text beside "found":false is ignored. Treating an error page as an answer would
    // record a miss for a song that may well exist.
    const struct {
        const char* what;
        QByteArray body;
        bool errorStatus;
        bool answered;
        const char* lyrics;
    } cases[] = {
        {"synced lyrics", R"({"found":true,"synced":"[00:01.00]a","plain":"a"})", false, true, "[00:01.00]a"},
        {"plain lyrics only", R"({"found":true,"synced":"","plain":"a\nb"})", false, true, "a\nb"},
        {"found without any lyrics is a miss", R"({"found":true,"synced":"","plain":""})", false, true, ""},
        {"lyrics but not found", R"({"found":false,"plain":"a"})", false, true, ""},
        {"an empty object", "{}", false, true, ""},
        {"a not-found status that says so", R"({"found":false})", true, true, ""},
        {"a server error's JSON", R"({"error":"database down"})", true, false, ""},
        {"a server error's page", "<html>502 Bad Gateway</html>", true, false, ""},
        {"a proxy's page with status 200", "<html>login</html>", false, false, ""},
        {"a JSON array", "[1,2]", false, false, ""},
        {"no data at all", "", true, false, ""},
    };
    for (const auto& c : cases) {
        const LookupReply reply = readLookupReply(c.body, c.errorStatus);
        EXPECT_EQ(reply.answered, c.answered) << c.what;
        EXPECT_EQ(reply.lyrics.toStdString(), c.lyrics) << c.what;
    }
}

TEST_F(LyricsCacheTest, AnswersReplaceTheCacheEntryOfTheirKey)
{
    // The reply holds whether the service answered and the lyrics it sent. Answered with text
    // stores lyrics, answered without text stores a miss, and unanswered leaves the cache alone.
    storeLookupReply(dir.path(), key, {true, u("[00:01.00]晴天")}, now);
    QFile lrc(path(".lrc"));
    ASSERT_TRUE(lrc.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(lrc.readAll()), u("[00:01.00]晴天")) << "stored as UTF-8, as the service sent it";
    lrc.close();
    EXPECT_EQ(readLyricsCache(dir.path(), key, now).kind, CachedLyrics::Kind::Lyrics);

    // A failed request must not cost the user lyrics that are already cached, nor leave a miss
    // behind.
    storeLookupReply(dir.path(), key, {false, QString()}, now);
    EXPECT_TRUE(QFileInfo::exists(path(".lrc"))) << "no answer changes nothing";
    EXPECT_FALSE(QFileInfo::exists(path(".none")));

    // The old .lrc has to go, because it would outrank the new .none file when the cache is read.
    storeLookupReply(dir.path(), key, {true, QString()}, now);
    EXPECT_FALSE(QFileInfo::exists(path(".lrc"))) << "a miss removes the old lyrics";
    QFile none(path(".none"));
    ASSERT_TRUE(none.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(none.readAll());
    // The file holds the time and nothing else, in the form that readLyricsCache() parses to get
    // the age of the miss.
    EXPECT_EQ(written, now.toString(Qt::ISODate));
    EXPECT_FALSE(written.endsWith(u("Z")) || written.contains(u("+"))) << "local time without a zone";
    // The miss holds until one second before the seven days are over and is gone at exactly seven
    // days, when the song may be asked for again.
    const CachedLyrics cached = readLyricsCache(dir.path(), key, now.addSecs(7 * kDay - 1));
    EXPECT_EQ(cached.kind, CachedLyrics::Kind::Miss);
    EXPECT_EQ(readLyricsCache(dir.path(), key, now.addSecs(7 * kDay)).kind, CachedLyrics::Kind::Nothing);
}

} // namespace
} // namespace aurel::lyrics
