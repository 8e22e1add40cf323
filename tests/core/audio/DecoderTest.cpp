#include "core/audio/Decoder.h"
#include "core/audio/FfmpegInput.h"
#include "platform/files/PrivateTempDir.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/ScopedCwd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestFifo.h"
#include "tests/support/UnopenableFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace aurel {
namespace {

namespace fs = std::filesystem;
using test::Pcm;

// Points the system temporary folder into a folder the test owns, so the test can see
// any temporary copy the decoder makes.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        fs::create_directories(tmp_);
    }
    std::string file(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    // Every file below the temporary folder.
    std::vector<std::string> temporaryCopies() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(tmp_))
            if (!e.is_directory())
                names.push_back(e.path().filename().string());
        return names;
    }

    QTemporaryDir dir_;
    std::string tmp_ = dir_.path().toStdString() + "/tmp";
    test::ScopedEnv tmpdir_{"TMPDIR", tmp_.c_str()};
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
        // Wider and faster than the pitch engine takes: the decoder still gives them as
        // they are; adapting them is the engine side's business.
        {"wav 12 channels 48k", ".wav", 48000, 12, 48000},
        {"wav 24 channels 44.1k", ".wav", 44100, 24, 44100},
        {"flac stereo 384k", ".flac", 384000, 2, 384000},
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
        const DecodeEnd end = decoder->decodeRange(30, 10, [&](const float* p, int n, int c) {
            ASSERT_EQ(c, 1);
            got.insert(got.end(), p, p + n);
        });
        EXPECT_EQ(end, DecodeEnd::Stopped) << "stopped by the length bound";
        EXPECT_NEAR(double(got.size()) / 44100, 10.0, 0.5);
        // The middle of what was read is the 30..40 s part.
        std::vector<float> middle(got.begin() + long(got.size() / 4), got.begin() + long(got.size() * 3 / 4));
        EXPECT_NEAR(test::toneFrequency(middle, 44100, 0), 500.0, 1.0);

        std::vector<float> all;
        EXPECT_EQ(decoder->decodeRange(0, 0, [&](const float* p, int n, int) { all.insert(all.end(), p, p + n); }),
                  DecodeEnd::EndOfFile)
            << "a read to the end reports it";
        EXPECT_NEAR(double(all.size()) / 44100, 60.0, 0.05) << "a second pass starts again at 0";
    }
}

// A decoder that says its seeks are independent of its reads delivers the same samples
// after a seek however much it read before (the file estimation then reads a song's
// start once for all its uses); the lossy formats, whose decoders keep state across a
// seek, do not say so. One that says its seeks depend only on the last frame it decoded
// (MP3) delivers after a long read what it delivers after a short one once the frame the
// short read ended on has been decoded again, after a seek a second before it. (This
// FFmpeg's MP3 decoder keeps nothing across a seek, so the two reads agree even without
// that; builds that keep the last frame's overlap need it.)
TEST_F(DecoderTest, SeeksIndependentOfEarlierReadsAreSaidOnlyWhereTheyHold)
{
    const Pcm pcm = test::toneSteps({200, 300, 400, 500, 600, 700, 800, 900}, 10.0, 44100, 2);
    struct Case {
        const char* ext;
        bool independent;
        bool lastFrameOnly;
    };
    for (const Case c : {Case{".wav", true, false}, Case{".flac", true, false}, Case{".mp3", false, true},
                         Case{".m4a", false, false}, Case{".ogg", false, false}, Case{".opus", false, false}}) {
        SCOPED_TRACE(c.ext);
        const std::string path = file(std::string("steps") + c.ext);
        ASSERT_TRUE(test::writeAudioFile(path, pcm));
        struct Said {
            bool independent = false;
            bool lastFrameOnly = false;
        };
        // What two windows deliver after a read of `readFirst` s from the start and,
        // with `endAs` above 0, the frame a read of `endAs` s ends on decoded again.
        auto windowsAfter = [&](double readFirst, double endAs, Said& said) {
            auto decoder = Decoder::create();
            EXPECT_TRUE(decoder->open(path));
            said = {decoder->seeksIndependently(), decoder->seeksAfterLastFrameOnly()};
            decoder->decodeRange(0, readFirst, [](const float*, int, int) {});
            if (endAs > 0)
                decoder->decodeRange(endAs - 1, 1, [](const float*, int, int) {});
            std::vector<float> got;
            for (const double start : {48.0, 65.5}) {
                decoder->decodeRange(start, 5, [&](const float* p, int n, int ch) {
                    got.insert(got.end(), p, p + size_t(n) * size_t(ch));
                });
            }
            return got;
        };
        auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
            return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
        };
        Said afterShortSaid, afterLongSaid, endedAgainSaid;
        const std::vector<float> afterShort = windowsAfter(15, 0, afterShortSaid);
        const std::vector<float> afterLong = windowsAfter(40, 0, afterLongSaid);
        const std::vector<float> endedAgain = windowsAfter(40, 15, endedAgainSaid);
        EXPECT_EQ(afterShortSaid.independent, c.independent);
        EXPECT_EQ(afterShortSaid.lastFrameOnly, c.lastFrameOnly);
        EXPECT_EQ(afterLongSaid.independent, c.independent);
        EXPECT_EQ(afterLongSaid.lastFrameOnly, c.lastFrameOnly);
        ASSERT_FALSE(afterShort.empty());
        if (c.independent) {
            EXPECT_TRUE(same(afterShort, afterLong));
        }
        if (c.lastFrameOnly) {
            EXPECT_TRUE(same(afterShort, endedAgain));
        }
    }
}

TEST_F(DecoderTest, AStopRequestEndsDecodingAtOnce)
{
    const std::string path = file("stop.flac");
    ASSERT_TRUE(test::writeToneFile(path, 440, 20, 44100, 1));
    auto decoder = Decoder::create();
    ASSERT_TRUE(decoder->open(path));
    long long frames = 0;
    const DecodeEnd end = decoder->decodeRange(0, 0, [&](const float*, int n, int) { frames += n; },
                                               [&] { return frames >= 44100; });
    EXPECT_EQ(end, DecodeEnd::Stopped);
    EXPECT_LT(frames, 2 * 44100) << "no more than the packet in hand after the request";
    long long again = 0;
    EXPECT_EQ(decoder->decodeRange(0, 0, [&](const float*, int n, int) { again += n; }), DecodeEnd::EndOfFile);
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
    EXPECT_EQ(decoder->decodeRange(0, 12, [&](const float*, int n, int) { frames += n; }), DecodeEnd::Stopped);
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
    EXPECT_EQ(decoder->decodeRange(0, 0, [&](const float*, int, int) { called = true; }), DecodeEnd::NotOpen);
    EXPECT_FALSE(called) << "a closed decoder calls nobody";

    // A file cut in the middle decodes what it still holds, and says that it broke off
    // before the duration its header states.
    const std::string whole = file("whole.mp3");
    const std::string cut = file("cut.mp3");
    ASSERT_TRUE(test::writeToneFile(whole, 440, 10, 44100, 2));
    QFile in(QString::fromStdString(whole));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QFile out(QString::fromStdString(cut));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(in.read(in.size() / 2));
    out.close();
    ASSERT_TRUE(decoder->open(cut));
    long long frames = 0;
    EXPECT_EQ(decoder->decodeRange(0, 0, [&](const float*, int n, int) { frames += n; }), DecodeEnd::EndedEarly);
    EXPECT_NEAR(double(frames) / 44100, 5.0, 0.5);
}

// Each reason a song cannot be opened is told apart, so that the user reads what is
// wrong instead of "damaged or encrypted" for a file that is merely missing.
TEST_F(DecoderTest, EachReasonASongCannotOpenIsToldApart)
{
    auto decoder = Decoder::create();
    for (const test::UnopenableFile& f : test::makeUnopenableFiles(dir_.path().toStdString())) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(decoder->open(f.path));
        EXPECT_EQ(int(decoder->openFailure()), int(f.reason));
        EXPECT_TRUE(temporaryCopies().empty());
    }
    const std::string song = file("song.wav");
    ASSERT_TRUE(test::writeToneFile(song, 440, 0.5, 44100, 1));
    ASSERT_TRUE(decoder->open(song));
    EXPECT_EQ(int(decoder->openFailure()), int(OpenFailure::None)) << "a successful open clears the reason";
}

// A file that breaks off before the duration its header states is not read "to the
// end": a save must not pass such a part off as the whole song. A duration FFmpeg only
// estimated from the bit rate (an MP3 without its info frame) is not held against the
// file, or every such MP3 would count as broken.
TEST_F(DecoderTest, AFileCutShortIsToldFromOneReadToItsEnd)
{
    struct Case {
        const char* name;
        const char* ext;
        std::vector<std::string> encodeArgs;
        double keep; // the part of the bytes left
        DecodeEnd end;
    };
    const Case cases[] = {
        {"whole FLAC", ".flac", {}, 1.0, DecodeEnd::EndOfFile},
        {"FLAC cut in half", ".flac", {}, 0.5, DecodeEnd::EndedEarly},
        {"MP3 cut in half", ".mp3", {}, 0.5, DecodeEnd::EndedEarly},
        {"MP3 without an info frame cut in half", ".mp3", {"-write_xing", "0"}, 0.5, DecodeEnd::EndOfFile},
        {"M4A cut at 80 %", ".m4a", {"-movflags", "+faststart"}, 0.8, DecodeEnd::EndedEarly},
    };
    const std::string wav = file("ten.wav");
    ASSERT_TRUE(test::writeWav(wav, test::tone(440, 10, 44100, 2)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = file(std::string("whole") + c.ext);
        ASSERT_TRUE(test::ffmpegConvert(wav, whole, c.encodeArgs));
        fs::resize_file(whole, uintmax_t(double(fs::file_size(whole)) * c.keep));
        auto decoder = Decoder::create();
        ASSERT_TRUE(decoder->open(whole));
        long long frames = 0;
        EXPECT_EQ(int(decoder->decodeRange(0, 0, [&](const float*, int n, int) { frames += n; })), int(c.end));
        EXPECT_GT(frames, 0) << "what the file holds is delivered either way";
    }

    // A VBR MP3 without an info frame that begins quietly: FFmpeg estimates it from its
    // first, thin frames at three times its length. It is whole all the same.
    const std::string vbr = file("vbr.mp3");
    ASSERT_TRUE(test::runTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "aevalsrc=0:d=3:s=44100", "-f", "lavfi", "-i", "anoisesrc=d=7:r=44100:a=0.5",
                                         "-filter_complex", "[0][1]concat=n=2:v=0:a=1", "-c:a", "libmp3lame", "-q:a",
                                         "0", "-write_xing", "0", vbr}));
    auto decoder = Decoder::create();
    ASSERT_TRUE(decoder->open(vbr));
    ASSERT_GT(decoder->durationSeconds(), 20.0) << "the estimate this case is about";
    long long frames = 0;
    EXPECT_EQ(int(decoder->decodeRange(0, 0, [&](const float*, int n, int) { frames += n; })),
              int(DecodeEnd::EndOfFile));
    EXPECT_NEAR(double(frames) / 44100, 10.0, 0.1);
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
    EXPECT_EQ(int(decoder->openFailure()), int(OpenFailure::NotRegularFile));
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

TEST_F(DecoderTest, ARelativeNameWithAColonOpensDirectlyWithoutACopy)
{
    // FFmpeg reads "word:rest" as a URL; such a name is handed over as a file name.
    test::ScopedCwd cwd(dir_.path().toStdString());
    ASSERT_TRUE(cwd.entered());
    // A decoy that a name read as "file:" + "a.wav" would open instead.
    ASSERT_TRUE(test::writeWav("a.wav", test::tone(880, 1, 44100, 1)));
    for (const char* name : {"odd:name.wav", "odd:name.wavpack", "odd:name.wavwavwav", "file:a.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::writeWav(name, test::tone(440, 1, 44100, 1)));
        auto decoder = Decoder::create();
        ASSERT_TRUE(decoder->open(name));
        EXPECT_TRUE(temporaryCopies().empty()) << "no copy of the song";
        std::vector<float> pcm;
        EXPECT_EQ(decoder->decodeRange(0, 0, [&](const float* p, int n, int) { pcm.insert(pcm.end(), p, p + n); }),
                  DecodeEnd::EndOfFile);
        EXPECT_NEAR(double(pcm.size()) / 44100, 1.0, 0.01);
        EXPECT_NEAR(test::toneFrequency(pcm, 44100), 440.0, 1.0) << "the file of that very name";
    }
}

TEST_F(DecoderTest, OnlyANameFfmpegRefusesIsWorthACopy)
{
    test::ScopedCwd cwd(dir_.path().toStdString());
    ASSERT_TRUE(cwd.entered());
    ASSERT_TRUE(test::writeWav("odd:name.wav", test::tone(440, 1, 44100, 1)));
    // What FFmpeg answers when it takes a name for a URL, as it would without the
    // "file:" prefix.
    AVFormatContext* raw = nullptr;
    AVDictionary* options = ff::localFileOptions();
    const int misread = avformat_open_input(&raw, "odd:name.wav", nullptr, &options);
    av_dict_free(&options);
    ff::InputFormatPtr opened(raw);
    ASSERT_LT(misread, 0);
    EXPECT_TRUE(ff::nameRefused(misread));
    EXPECT_EQ(ff::localFileUrl("odd:name.wav"), "file:odd:name.wav");
    EXPECT_EQ(ff::localFileUrl("/music/odd:name.wav"), "/music/odd:name.wav") << "an absolute path is never misread";
    EXPECT_EQ(ff::localFileUrl("plain.wav"), "plain.wav");

    EXPECT_FALSE(ff::nameRefused(AVERROR_INVALIDDATA)) << "a copy holds the same bytes";
    EXPECT_FALSE(ff::nameRefused(ff::kNotARegularFile));
    EXPECT_FALSE(ff::nameRefused(AVERROR(EACCES))) << "the copy could not read it either";
}

TEST_F(DecoderTest, AnUndecodableFileCostsNoTemporaryCopy)
{
    // 20 MB that FFmpeg reads and finds no audio in: a copy would hold the same bytes.
    const std::string path = file("undecodable.m4a"); // no "moov" box: FFmpeg refuses it at once
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, '\0');
        for (int i = 0; i < 20; ++i)
            out << block;
    }
    const std::string privateFolder = privateTempDir();
    ASSERT_FALSE(privateFolder.empty());
    test::FolderWatch watch({tmp_, privateFolder});
    ASSERT_TRUE(watch.valid());
    auto decoder = Decoder::create();
    EXPECT_FALSE(decoder->open(path));
    EXPECT_TRUE(watch.appeared().empty()) << "not even for a moment";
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
    // The test's own connection queues behind any the decoder made.
    QTcpSocket own;
    own.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(own.waitForConnected(10000));
    ASSERT_TRUE(server.waitForNewConnection(10000));
    const QTcpSocket* first = server.nextPendingConnection();
    EXPECT_EQ(first->peerPort(), own.localPort()) << "the decoder connected to the server";
    EXPECT_TRUE(temporaryCopies().empty());
}

} // namespace
} // namespace aurel
