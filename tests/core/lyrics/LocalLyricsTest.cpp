/*
 * Checks where a song's lyrics and tags come from and in which encoding they arrive. loadForAudio
 * tries a .lrc file beside the song first and then the lyrics embedded in the song, while readTags
 * gets title, artist, album and duration. Text in UTF-8 or GBK has to come out as UTF-8, and
 * writeSidecarLrcFromSource passes it on to a saved copy. The fixture builds its own input: files
 * from the player's encoder, and a WAV and an MP3 whose tags are put together byte by byte. Output
 * arguments are often filled with stale values first, to show that a call really resets them.
 */
#include "core/lyrics/LocalLyrics.h"

#include "core/save/Encoder.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestFifo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace aurel::lyrics {
namespace {

namespace fs = std::filesystem;

// The Chinese text is spelled as bytes, so it does not depend on the encoding of this source file.
// The GBK version below takes two bytes for each of these characters where UTF-8 takes three; the
// time tags are ASCII and the same in both.
const std::string kLrcUtf8 = "[00:01.00]\xE4\xBD\xA0\xE5\xA5\xBD\n[00:02.50]second line\n"; // 你好
const std::string kLrcGbk = "[00:01.00]\xC4\xE3\xBA\xC3\n[00:02.50]second line\n";
const std::string kTitleUtf8 = "\xE5\x9B\x9B\xE6\x9C\x88"; // 四月
const std::string kTitleGbk = "\xCB\xC4\xD4\xC2";
const std::string kArtistUtf8 = "\xE6\x9E\x97"; // 林
const std::string kArtistGbk = "\xC1\xD6";

// Reads in binary mode so that line ends and marks come back unchanged. A missing file gives an
// empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces an existing file. The temporary stream is closed at the end of the statement, so the
// bytes can be read back right after the call.
void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Lowest byte first, as RIFF sizes are stored: 300 becomes 2C 01 00 00.
std::string le32(uint32_t v)
{
    return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}

// ID3 sizes use seven bits of each byte and keep the top bit clear, so that they cannot look like
// the start of an MPEG frame. 300 is 2 * 128 + 44 and becomes 00 00 02 2C. Values from 2^28 up do
// not fit.
std::string syncsafe(uint32_t v)
{
    return {char((v >> 21) & 0x7f), char((v >> 14) & 0x7f), char((v >> 7) & 0x7f), char(v & 0x7f)};
}

class LocalLyricsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string file(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    // Overwrites a file of that name, which the tests use to swap a sidecar's content, and returns
    // the full path.
    std::string touch(const std::string& name, const std::string& bytes = "x")
    {
        spit(file(name), bytes);
        return file(name);
    }
    // A short tone encoded by the player's own encoder, with `lyricsText` embedded.
    std::string encoded(const std::string& name, const std::string& lyricsText, const std::string& source = {})
    {
        const test::Pcm pcm = test::tone(440, 0.5, 44100, 2);
        const std::string out = file(name);
        // The name's extension selects the format. When source is given, the tags of that file are
        // carried into the new one.
        auto encoder = Encoder::create(out);
        EXPECT_TRUE(encoder->open(out, pcm.rate, pcm.channels, 128000, source, lyricsText));
        EXPECT_TRUE(encoder->writePcm(pcm.samples.data(), int(pcm.frames())));
        EXPECT_TRUE(encoder->finish());
        return out;
    }
    // A tone WAV whose INFO list holds `title` and `artist` as raw bytes, as old tools
    // wrote them in the system code page.
    std::string wavWithInfo(const std::string& name, const std::string& title, const std::string& artist)
    {
        // Builds one INFO entry: id, size, text. The text gets its closing zero and, if the length
        // is then odd, one more, because RIFF chunks start at even offsets. The four bytes of the
        // GBK title become 5 and then 6, and the size field says 6.
        auto field = [](const char* id, std::string value) {
            value.push_back('\0');
            if (value.size() % 2)
                value.push_back('\0');
            return std::string(id) + le32(uint32_t(value.size())) + value;
        };
        const std::string info = "INFO" + field("INAM", title) + field("IART", artist);
        const std::string list = "LIST" + le32(uint32_t(info.size())) + info;
        const std::string plain = file(name + ".plain.wav");
        EXPECT_TRUE(test::writeWav(plain, test::tone(440, 0.5, 44100, 1)));
        std::string wav = slurp(plain);
        wav += list;
        // The RIFF size at offset 4 counts everything after the first 8 bytes. It has to grow with
        // the appended list, or a reader that trusts it would stop before the tags.
        const uint32_t riffSize = uint32_t(wav.size() - 8);
        wav.replace(4, 4, le32(riffSize));
        spit(file(name), wav);
        return file(name);
    }

    QTemporaryDir dir_;
};

TEST_F(LocalLyricsTest, TheSidecarIsFoundInEachSpellingAndForDottedNames)
{
    // The rows need a file system that tells upper from lower case, since song.lrc and song.LRC
    // lie side by side in one of them.
    const struct {
        const char* name;
        const char* audio;
        std::vector<const char*> files;
        std::vector<const char*> folders;
        const char* found; // empty: none
    } cases[] = {
        {"lower case first", "song.flac", {"song.lrc", "song.LRC"}, {}, "song.lrc"},
        {"upper case", "song.flac", {"song.LRC"}, {}, "song.LRC"},
        {"capitalised", "song.flac", {"song.Lrc"}, {}, "song.Lrc"},
        {"a folder of that name is passed over", "song.flac", {"song.Lrc"}, {"song.lrc"}, "song.Lrc"},
        {"a dotted name falls back to its first part", "a.b.mp3", {"a.lrc"}, {}, "a.lrc"},
        {"the whole stem comes first", "a.b.mp3", {"a.lrc", "a.b.LRC"}, {}, "a.b.LRC"},
        {"a name without extension", "noext", {"noext.lrc"}, {}, "noext.lrc"},
        {"other spellings are not sidecars", "song.flac", {"song.lRc", "song.txt"}, {}, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row, so that the sidecars of one row cannot be found by the next.
        const std::string folder = file("case" + std::to_string(index++));
        fs::create_directories(folder);
        for (const char* f : c.files)
            spit(folder + "/" + f, "[00:01.00]x\n");
        for (const char* d : c.folders)
            fs::create_directories(folder + "/" + d);
        const std::string expected = *c.found ? folder + "/" + c.found : "";
        // The audio file itself is not created: the search works from its path alone.
        EXPECT_EQ(findSidecarLrc(folder + "/" + c.audio), expected);
    }
}

TEST_F(LocalLyricsTest, LyricsComeFromTheSidecarThenTheTagThenTheTagsPlainLines)
{
    const std::string taggedLrc = encoded("tagged.flac", kLrcUtf8);
    const std::string taggedPlain = encoded("plain.flac", "  first line  \n\n second\t\r\n\n");
    const std::string untagged = encoded("untagged.flac", "");

    std::vector<Line> lines;
    // Starts with a value that no call should leave behind, so a source that was not set would
    // show.
    std::string source = "stale";
    EXPECT_TRUE(loadForAudio(taggedLrc, lines, &source));
    EXPECT_EQ(source, "embedded");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].timeMs, 1000);
    EXPECT_EQ(lines[0].text, "\xE4\xBD\xA0\xE5\xA5\xBD");

    // A sidecar beside it wins...
    touch("tagged.lrc", "\xEF\xBB\xBF[00:03.00]from the sidecar\n");
    EXPECT_TRUE(loadForAudio(taggedLrc, lines, &source));
    EXPECT_EQ(source, "lrc");
    // One line after two: the call replaces the content of the vector instead of adding to it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "from the sidecar");
    // ...unless it holds no time tag.
    touch("tagged.lrc", "just some words\n");
    EXPECT_TRUE(loadForAudio(taggedLrc, lines, &source));
    EXPECT_EQ(source, "embedded");
    EXPECT_EQ(lines.size(), 2u);

    EXPECT_TRUE(loadForAudio(taggedPlain, lines, &source));
    EXPECT_EQ(source, "embedded");
    // Plain text has no times, so its first line is placed at 0. Empty lines are dropped and
    // blanks at the end of a line cut off, including the tab and the carriage return, while blanks
    // at the start stay.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].timeMs, 0);
    EXPECT_EQ(lines[0].text, "  first line");
    EXPECT_EQ(lines[1].text, " second");

    // When nothing is found, the lines and the source of the previous song are cleared, so they
    // cannot be shown for this one.
    EXPECT_FALSE(loadForAudio(untagged, lines, &source));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(source, "");
    EXPECT_FALSE(loadForAudio(file("missing.flac"), lines, nullptr));
    EXPECT_FALSE(loadForAudio("", lines, nullptr));
}

TEST_F(LocalLyricsTest, LyricsTheEncoderEmbedsAreFoundInEveryFormatThatHoldsThem)
{
    for (const char* ext : {".mp3", ".m4a", ".flac", ".ogg", ".opus", ".wma"}) {
        SCOPED_TRACE(ext);
        const std::string path = encoded(std::string("embedded") + ext, kLrcUtf8);
        // Compared byte for byte, final line end included, although the formats store lyrics in
        // different ways.
        EXPECT_EQ(readEmbeddedLyrics(path), kLrcUtf8);
        std::vector<Line> lines;
        std::string source;
        EXPECT_TRUE(loadForAudio(path, lines, &source));
        EXPECT_EQ(source, "embedded");
        ASSERT_EQ(lines.size(), 2u);
        // The two digits after the point are hundredths of a second: 02.50 is 2500 ms.
        EXPECT_EQ(lines[1].timeMs, 2500);
        EXPECT_EQ(lines[1].text, "second line");
    }
}

TEST_F(LocalLyricsTest, AnId3LyricsFrameInAnotherToolsMp3IsFound)
{
    // An MP3 without tags, then an ID3v2.4 tag with a USLT frame in front of it, as
    // tagging tools write lyrics.
    const std::string wav = file("tone.wav");
    const std::string bare = file("bare.mp3");
    ASSERT_TRUE(test::writeWav(wav, test::tone(440, 0.5, 44100, 2)));
    // The options keep ffmpeg from writing an ID3v2 tag or a Xing header, so the tag built below
    // is the one at the front of the file.
    ASSERT_TRUE(test::ffmpegConvert(wav, bare, {"-id3v2_version", "0", "-write_xing", "0"}));
    // Encoding byte 3 for UTF-8, the language, and an empty description closed by a zero. The
    // length 5 is given because the text contains a zero. The literal is split after \x03 because
    // the e of "eng" would otherwise be read as another hex digit.
    const std::string body = std::string("\x03" "eng" "\0", 5) + kLrcUtf8;
    // Id, size, two flag bytes, body. The size covers the body without the frame's 10-byte header;
    // version 2.4 writes it in the seven-bit form, while 2.3 uses a plain number.
    const std::string frame = "USLT" + syncsafe(uint32_t(body.size())) + std::string(2, '\0') + body;
    // Version 4.0 and no flags, again with an explicit length because of the zeros. The tag size
    // leaves out this 10-byte header.
    const std::string tag = std::string("ID3\x04\x00\x00", 6) + syncsafe(uint32_t(frame.size())) + frame;
    const std::string mp3 = file("uslt.mp3");
    spit(mp3, tag + slurp(bare));

    EXPECT_EQ(readEmbeddedLyrics(mp3), kLrcUtf8);
    std::vector<Line> lines;
    EXPECT_TRUE(loadForAudio(mp3, lines, nullptr));
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(LocalLyricsTest, TagsAndLyricsStoredInGbkComeOutAsTheSameChineseText)
{
    const std::string wav = wavWithInfo("gbk.wav", kTitleGbk, kArtistGbk);
    Tags tags;
    EXPECT_TRUE(readTags(wav, tags));
    EXPECT_EQ(tags.title, kTitleUtf8);
    EXPECT_EQ(tags.artist, kArtistUtf8);
    EXPECT_NEAR(tags.durationSec, 0.5, 0.01);

    // The raw bytes travel into a saved copy and are repaired there too.
    const std::string copy = encoded("gbkcopy.flac", kLrcGbk, wav);
    EXPECT_TRUE(readTags(copy, tags));
    EXPECT_EQ(tags.title, kTitleUtf8);
    EXPECT_EQ(tags.artist, kArtistUtf8);

    std::vector<Line> fromGbk;
    std::vector<Line> fromUtf8;
    EXPECT_TRUE(loadForAudio(copy, fromGbk, nullptr));
    EXPECT_TRUE(loadForAudio(encoded("utf8copy.flac", kLrcUtf8), fromUtf8, nullptr));
    ASSERT_EQ(fromGbk.size(), fromUtf8.size());
    // Lyrics embedded as GBK have to give the same text, line by line, as those embedded as UTF-8.
    for (size_t i = 0; i < fromGbk.size(); ++i)
        EXPECT_EQ(fromGbk[i].text, fromUtf8[i].text);
    EXPECT_EQ(lyricsTextForSave(copy), kLrcUtf8) << "a saved copy of it carries UTF-8";
}

TEST_F(LocalLyricsTest, TagsAreFoundUnderTheirOtherNames)
{
    const std::string wav = file("tone.wav");
    ASSERT_TRUE(test::writeWav(wav, test::tone(440, 2.0, 44100, 1)));
    const struct {
        const char* name;
        const char* ext;
        std::vector<std::string> metadata;
        // Order of the fields: title, artist, album, duration in seconds. known is what readTags
        // returns: true as soon as there is a title or an artist, even when the other is empty.
        Tags expected;
        bool known;
    } cases[] = {
        {"upper-case title, lower-case artist", ".flac", {"TITLE=T", "artist=A"}, {"T", "A", "", 2.0}, true},
        {"album artist stands in for the artist", ".mp3", {"album_artist=AA"}, {"", "AA", "", 2.0}, true},
        {"an album alone names no song", ".mp3", {"album=Al"}, {"", "", "Al", 2.0}, false},
        {"ogg keeps them on the stream", ".ogg", {"title=OT", "artist=OA", "album=OB"}, {"OT", "OA", "OB", 2.0}, true},
        {"no duration in a raw AAC stream", ".aac", {}, {"", "", "", 0.0}, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const auto& m : c.metadata)
            args.insert(args.end(), {"-metadata", m});
        const std::string path = file("tags" + std::to_string(index++) + c.ext);
        ASSERT_TRUE(test::ffmpegConvert(wav, path, args));
        // Stale values in every field, so a tag that the file does not have must be emptied and
        // not just left alone.
        Tags tags{"stale", "stale", "stale", 9};
        EXPECT_EQ(readTags(path, tags), c.known);
        EXPECT_EQ(tags.title, c.expected.title);
        EXPECT_EQ(tags.artist, c.expected.artist);
        EXPECT_EQ(tags.album, c.expected.album);
        // Encoders may add a little padding, so the duration is allowed to be 0.05 s off.
        EXPECT_NEAR(tags.durationSec, c.expected.durationSec, 0.05);
    }
    Tags tags{"stale", "stale", "stale", 9};
    EXPECT_FALSE(readTags(file("missing.mp3"), tags));
    EXPECT_EQ(tags.title, "");
    EXPECT_EQ(tags.durationSec, 0);
}

TEST_F(LocalLyricsTest, ASavedCopyGetsTheSourcesLyricsAsItsOwnSidecar)
{
    const std::string song = touch("song.mp3", "not audio");
    touch("song.lrc", "\xEF\xBB\xBF" "[00:01.00]" + kTitleUtf8); // no final line end
    // The dot in the folder name matters for the row without an extension: cutting the whole path
    // at its last dot would give out.lrc instead of a file inside out.dir.
    ASSERT_TRUE(fs::create_directories(file("out.dir")));

    const struct {
        const char* name;
        const char* destination;
        const char* sidecar;
    } cases[] = {
        {"extension replaced", "out.dir/song_432Hz.flac", "out.dir/song_432Hz.lrc"},
        {"no extension: appended", "out.dir/song_432Hz", "out.dir/song_432Hz.lrc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows lead to the same sidecar, so the second one meets the file written by the
        // first and has to replace it.
        EXPECT_TRUE(writeSidecarLrcFromSource(song, file(c.destination), ExistingSidecar::ReplaceOwn));
        EXPECT_EQ(slurp(file(c.sidecar)), "[00:01.00]" + kTitleUtf8 + "\n") << "mark dropped, one line end added";
    }

    // A GBK sidecar ending in a line end goes out as UTF-8 without a second one; an
    // existing sidecar of the copy is replaced.
    touch("song.lrc", kLrcGbk);
    // The text for a save is UTF-8 whatever the sidecar holds, and it comes from the sidecar
    // although song.mp3 is not real audio.
    EXPECT_EQ(lyricsTextForSave(song), kLrcUtf8);
    EXPECT_TRUE(writeSidecarLrcFromSource(song, file("out.dir/song_432Hz.flac"), ExistingSidecar::ReplaceOwn));
    EXPECT_EQ(slurp(file("out.dir/song_432Hz.lrc")), kLrcUtf8);

    // Without lyrics nothing is written.
    const std::string silent = encoded("silent.flac", "");
    EXPECT_EQ(lyricsTextForSave(silent), "");
    // False stands for nothing written, whether the song has no lyrics, the target folder is
    // missing or the source path is empty.
    EXPECT_FALSE(writeSidecarLrcFromSource(silent, file("out.dir/silent_432Hz.flac"), ExistingSidecar::Keep));
    EXPECT_FALSE(fs::exists(file("out.dir/silent_432Hz.lrc")));
    EXPECT_FALSE(writeSidecarLrcFromSource(song, file("missing/dir/x.flac"), ExistingSidecar::Keep))
        << "a folder that is not there";
    EXPECT_FALSE(writeSidecarLrcFromSource("", file("out.dir/x.flac"), ExistingSidecar::Keep));
}

TEST_F(LocalLyricsTest, TheTagsOfAFifoNamedLikeASongAreNeverRead)
{
    test::TestFifo fifo(file("pipe.mp3"));
    ASSERT_TRUE(fifo.valid());
    Tags tags;
    // Both results start with values that a refused read must overwrite: true becomes false, and
    // the text becomes empty.
    bool found = true;
    std::string embedded = "stale";
    // Opening a FIFO for reading waits until someone opens it for writing. The name looks like a
    // song, so the readers must check the kind of file before they open it; checking afterwards
    // would be too late.
    EXPECT_FALSE(fifo.openedDuring([&] {
        found = readTags(fifo.path(), tags);
        embedded = readEmbeddedLyrics(fifo.path());
    })) << "the GUI thread would block for good";
    EXPECT_FALSE(found);
    EXPECT_EQ(embedded, "");
}

} // namespace
} // namespace aurel::lyrics
