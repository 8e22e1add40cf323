#include "core/audio/Decoder.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestFifo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpServer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace aurel {
namespace {

namespace fs = std::filesystem;
using test::Pcm;

// Points the decoder's temporary copies into a folder the test owns, so the test can
// see them appear and disappear.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        tmp_ = dir_.path().toStdString() + "/tmp";
        fs::create_directories(tmp_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
    }
    std::string file(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    std::vector<std::string> temporaryCopies() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp_))
            names.push_back(e.path().filename().string());
        return names;
    }

    QTemporaryDir dir_;
    std::string tmp_;
};

struct FormatCase {
    const char* name;
    const char* ext;
    int rate;
    int channels;
    int decodedRate; // Opus always decodes at 48 kHz
};

TEST_F(DecoderTest, EveryFormatDecodesAtItsOwnRateAndChannelCount)
{
    const FormatCase cases[] = {
        {"wav mono 44.1k", ".wav", 44100, 1, 44100},
        {"wav 5.1 48k", ".wav", 48000, 6, 48000},
        {"flac stereo 44.1k", ".flac", 44100, 2, 44100},
        {"flac 5.1 48k", ".flac", 48000, 6, 48000},
        {"mp3 stereo 44.1k", ".mp3", 44100, 2, 44100},
        {"mp3 mono 48k", ".mp3", 48000, 1, 48000},
        {"m4a stereo 48k", ".m4a", 48000, 2, 48000},
        {"ogg mono 44.1k", ".ogg", 44100, 1, 44100},
        {"opus stereo 48k", ".opus", 48000, 2, 48000},
        {"opus mono from 44.1k", ".opus", 44100, 1, 48000},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("tone" + std::to_string(index++) + c.ext);
        ASSERT_TRUE(test::writeToneFile(path, 440.0, 3.0, c.rate, c.channels));

        auto decoder = Decoder::create();
        ASSERT_TRUE(decoder->open(path));
        EXPECT_EQ(decoder->sampleRate(), c.decodedRate);
        EXPECT_EQ(decoder->channels(), c.channels);
        EXPECT_NEAR(decoder->durationSeconds(), 3.0, 0.1);

        Pcm pcm;
        ASSERT_TRUE(test::decodeAll(path, pcm));
        EXPECT_EQ(pcm.channels, c.channels);
        EXPECT_NEAR(pcm.seconds(), 3.0, 0.1);
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR(test::toneFrequency(test::channel(pcm, ch), pcm.rate), 440.0, 0.5) << "channel " << ch;
    }
}

TEST_F(DecoderTest, ARangeDeliversItsSecondsAndReportsTheBound)
{
    // Every 10 s the tone steps up by 100 Hz, so the pitch tells which part was read.
    const std::string wav = file("steps.wav");
    const std::string flac = file("steps.flac");
    ASSERT_TRUE(test::writeWav(wav, test::toneSteps({200, 300, 400, 500, 600, 700}, 10.0, 44100, 1)));
    ASSERT_TRUE(test::ffmpegConvert(wav, flac));

    for (const std::string& path : {wav, flac}) {
        SCOPED_TRACE(path);
        auto decoder = Decoder::create();
        ASSERT_TRUE(decoder->open(path));
        std::vector<float> got;
        const bool toEnd = decoder->decodeRange(30, 10, [&](const float* p, int n, int c) {
            ASSERT_EQ(c, 1);
            got.insert(got.end(), p, p + n);
        });
        EXPECT_FALSE(toEnd) << "stopped by the length bound";
        EXPECT_NEAR(double(got.size()) / 44100, 10.0, 0.5);
        // The middle of what was read is the 30..40 s part.
        std::vector<float> middle(got.begin() + long(got.size() / 4), got.begin() + long(got.size() * 3 / 4));
        EXPECT_NEAR(test::toneFrequency(middle, 44100, 0), 500.0, 1.0);

        std::vector<float> all;
        EXPECT_TRUE(decoder->decodeRange(0, 0, [&](const float* p, int n, int) { all.insert(all.end(), p, p + n); }))
            << "a read to the end reports true";
        EXPECT_NEAR(double(all.size()) / 44100, 60.0, 0.05) << "a second pass starts again at 0";
    }
}

TEST_F(DecoderTest, AStopRequestEndsDecodingAtOnce)
{
    const std::string path = file("stop.flac");
    ASSERT_TRUE(test::writeToneFile(path, 440, 20, 44100, 1));
    auto decoder = Decoder::create();
    ASSERT_TRUE(decoder->open(path));
    long long frames = 0;
    const bool toEnd = decoder->decodeRange(0, 0, [&](const float*, int n, int) { frames += n; },
                                            [&] { return frames >= 44100; });
    EXPECT_FALSE(toEnd);
    EXPECT_LT(frames, 2 * 44100) << "no more than the packet in hand after the request";
    long long again = 0;
    EXPECT_TRUE(decoder->decodeRange(0, 0, [&](const float*, int n, int) { again += n; }));
    EXPECT_EQ(again, 20 * 44100) << "the decoder stays usable";
}

TEST_F(DecoderTest, RangeBoundHoldsForStreamsWithoutTimeStamps)
{
    // A raw ADTS stream carries no container time stamps; the bound must still stop it.
    const std::string wav = file("long.wav");
    const std::string aac = file("long.aac");
    ASSERT_TRUE(test::writeWav(wav, test::tone(440, 40, 44100, 1)));
    ASSERT_TRUE(test::ffmpegConvert(wav, aac));
    auto decoder = Decoder::create();
    ASSERT_TRUE(decoder->open(aac));
    long long frames = 0;
    EXPECT_FALSE(decoder->decodeRange(0, 12, [&](const float*, int n, int) { frames += n; }));
    EXPECT_LT(double(frames) / 44100, 14.0);
    EXPECT_GT(double(frames) / 44100, 11.0);
}

TEST(DecoderDuration, OnlyPlausibleDurationsAreReported)
{
    struct Case {
        const char* name;
        double stream, container;
        long long bytes, bitRate;
        double expected;
    };
    const long long threeMinutesBytes = 180LL * 128000 / 8;
    const Case cases[] = {
        {"stream duration wins", 181, 200, threeMinutesBytes, 128000, 181},
        {"container when stream unknown", 0, 179, threeMinutesBytes, 128000, 179},
        {"size and bit rate as last resort", 0, 0, threeMinutesBytes, 128000, 180},
        {"ten hours against three minutes of data", 36000, 36000, threeMinutesBytes, 128000, 0},
        {"just under three times the estimate", 539, 0, threeMinutesBytes, 128000, 539},
        {"more than a day", 90000, 0, 0, 0, 0},
        {"exactly a day", 86400, 0, 0, 0, 86400},
        {"nothing known", 0, 0, 0, 0, 0},
        {"negative claims", -5, -1, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(detail::plausibleDuration(c.stream, c.container, c.bytes, c.bitRate), c.expected) << c.name;
}

TEST_F(DecoderTest, DamagedAndForeignFilesFailCleanly)
{
    const std::string text = file("notes.mp3");
    {
        QFile f(QString::fromStdString(text));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    auto decoder = Decoder::create();
    EXPECT_FALSE(decoder->open(text));
    EXPECT_FALSE(decoder->open(file("missing.flac")));
    EXPECT_FALSE(decoder->open(dir_.path().toStdString())) << "a folder is not a song";
    EXPECT_FALSE(decoder->open(""));
    EXPECT_TRUE(temporaryCopies().empty()) << "a failed open leaves no copy behind";
    bool called = false;
    EXPECT_FALSE(decoder->decodeRange(0, 0, [&](const float*, int, int) { called = true; }));
    EXPECT_FALSE(called) << "a closed decoder calls nobody";

    // A file cut in the middle decodes what it still holds.
    const std::string whole = file("whole.mp3");
    const std::string cut = file("cut.mp3");
    ASSERT_TRUE(test::writeToneFile(whole, 440, 10, 44100, 2));
    QFile in(QString::fromStdString(whole));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QFile out(QString::fromStdString(cut));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(in.read(in.size() / 2));
    out.close();
    Pcm pcm;
    ASSERT_TRUE(test::decodeAll(cut, pcm));
    EXPECT_NEAR(pcm.seconds(), 5.0, 0.5);
}

TEST_F(DecoderTest, AFifoNamedLikeASongIsRefusedWithoutBeingOpened)
{
    // Opening a FIFO blocks until someone writes to it: the player would hang for good.
    test::TestFifo fifo(file("pipe.mp3"));
    ASSERT_TRUE(fifo.valid());
    auto decoder = Decoder::create();
    bool opened = true;
    EXPECT_FALSE(fifo.openedDuring([&] { opened = decoder->open(fifo.path()); })) << "nothing may open a FIFO";
    EXPECT_FALSE(opened);
    EXPECT_TRUE(temporaryCopies().empty());
}

TEST_F(DecoderTest, ChineseFileNamesOpenDirectly)
{
    const std::string path = file("月亮代表我的心 440Hz.flac");
    ASSERT_TRUE(test::writeToneFile(path, 440, 2, 44100, 2));
    auto decoder = Decoder::create();
    ASSERT_TRUE(decoder->open(path));
    EXPECT_TRUE(temporaryCopies().empty());
    EXPECT_EQ(decoder->channels(), 2);
}

// A relative name with a colon reads to FFmpeg as an unknown protocol, which is what
// sends the decoder to its temporary copy.
class TemporaryCopyTest : public DecoderTest {
protected:
    void SetUp() override
    {
        DecoderTest::SetUp();
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.path().toStdString());
    }
    void TearDown() override { fs::current_path(oldCwd_); }
    fs::path oldCwd_;
};

TEST_F(TemporaryCopyTest, ACopyNamedByHashServesTheOpenAndVanishesOnClose)
{
    struct Case {
        const char* name;
        const char* file;
        const char* expectedExtension;
    };
    const Case cases[] = {
        {"short extension kept", "odd:name.wav", ".wav"},
        {"eight bytes with the dot kept", "odd:name.wavpack", ".wavpack"},
        {"over-long extension dropped", "odd:name.wavwavwav", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeWav(c.file, test::tone(440, 1, 44100, 1)));
        auto decoder = Decoder::create();
        ASSERT_TRUE(decoder->open(c.file));
        const auto copies = temporaryCopies();
        ASSERT_EQ(copies.size(), 1u);
        const std::regex pattern(std::string("aurel_[0-9a-f]{16}") + std::regex_replace(c.expectedExtension, std::regex("\\."), "\\."));
        EXPECT_TRUE(std::regex_match(copies[0], pattern)) << copies[0];
        const auto size = fs::file_size(c.file);
        char expected[64];
        std::snprintf(expected, sizeof expected, "aurel_%016llx%s",
                      detail::tempCopyHash(std::string(c.file) + std::to_string(size)), c.expectedExtension);
        EXPECT_EQ(copies[0], expected);
        struct stat st{};
        ASSERT_EQ(::stat((tmp_ + "/" + copies[0]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy is private to its user";

        Pcm pcm;
        EXPECT_TRUE(decoder->decodeRange(0, 0, [&](const float* p, int n, int) { pcm.samples.insert(pcm.samples.end(), p, p + n); }));
        EXPECT_NEAR(double(pcm.samples.size()) / 44100, 1.0, 0.01);
        decoder->close();
        EXPECT_TRUE(temporaryCopies().empty());
    }
}

TEST_F(TemporaryCopyTest, TwoDecodersOnOneFileKeepTheirOwnCopies)
{
    ASSERT_TRUE(test::writeWav("two:users.wav", test::tone(440, 1, 44100, 1)));
    auto first = Decoder::create();
    auto second = Decoder::create();
    ASSERT_TRUE(first->open("two:users.wav"));
    ASSERT_TRUE(second->open("two:users.wav"));
    EXPECT_EQ(temporaryCopies().size(), 2u);
    first.reset(); // destroying an open decoder releases its copy
    EXPECT_EQ(temporaryCopies().size(), 1u);
    long long frames = 0;
    EXPECT_TRUE(second->decodeRange(0, 0, [&](const float*, int n, int) { frames += n; }));
    EXPECT_EQ(frames, 44100);
    second->close();
    EXPECT_TRUE(temporaryCopies().empty());
}

TEST_F(TemporaryCopyTest, ALinkPlantedUnderTheCopyNameIsNeverFollowed)
{
    ASSERT_TRUE(test::writeWav("planted:link.wav", test::tone(440, 1, 44100, 1)));
    const std::string victim = file("victim.txt");
    {
        QFile f(QString::fromStdString(victim));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    char name[64];
    std::snprintf(name, sizeof name, "aurel_%016llx.wav",
                  detail::tempCopyHash("planted:link.wav" + std::to_string(fs::file_size("planted:link.wav"))));
    fs::create_symlink(victim, tmp_ + "/" + name);

    auto decoder = Decoder::create();
    ASSERT_TRUE(decoder->open("planted:link.wav"));
    decoder->close();
    QFile f(QString::fromStdString(victim));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(fs::is_symlink(tmp_ + "/" + name)) << "someone else's file is left alone";
}

TEST_F(DecoderTest, PlaylistFilesCannotReachTheNetwork)
{
    // An HLS playlist found in a music folder points at a server; opening it must not
    // make a single connection.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::string path = file("stream.m3u8");
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:%1/a.ts\n#EXT-X-ENDLIST\n")
                    .arg(server.serverPort()).toUtf8());
    }
    auto decoder = Decoder::create();
    EXPECT_FALSE(decoder->open(path));
    EXPECT_FALSE(server.waitForNewConnection(200));
    EXPECT_TRUE(temporaryCopies().empty());
}

} // namespace
} // namespace aurel
