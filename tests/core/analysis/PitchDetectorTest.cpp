/*
 * Runs the pitch detector on signals synthesized at a known A4, written as audio files into a
 * temporary folder, and compares the readings with that A4. The fixture owns the folder and turns
 * a sample buffer into a file of the wanted format; each file-based test creates its own detector
 * and passes it paths. Besides the readings, some tests check side effects: how many decodes the
 * log reports, whether a FIFO was opened, whether files appeared in the temporary folders. The
 * last test uses no audio and hands plain numbers to the clustering of segment readings.
 */
#include "core/analysis/PitchDetector.h"
#include "platform/files/PrivateTempDir.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestFifo.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace aurel {
namespace {

class PitchDetectorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Formats other than WAV take two steps: "scale.flac" is first written as "scale.flac.wav",
    // which FFmpeg then converts. The name must contain a dot, because rfind would otherwise give
    // npos and substr would throw. A failed write marks the test as failed but still returns the
    // path.
    std::string write(const std::string& name, const test::Pcm& pcm)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        const auto dot = name.rfind('.');
        if (name.substr(dot) == ".wav") {
            EXPECT_TRUE(test::writeWav(path, pcm));
        } else {
            EXPECT_TRUE(test::writeWav(path + ".wav", pcm));
            EXPECT_TRUE(test::ffmpegConvert(path + ".wav", path));
        }
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(PitchDetectorTest, ChordsWithANoiseFloorGiveTheirReference)
{
    struct Case {
        const char* name;
        double a4;
        double seconds;
        const char* ext;
    };
    // More than 20 s takes the segmented path, less the whole-buffer one.
    const Case cases[] = {
        {"432, segmented, flac", 432.0, 22, ".flac"},
        {"440, segmented, mp3", 440.0, 22, ".mp3"},
        {"445, segmented, wav", 445.0, 22, ".wav"},
        {"440, whole buffer, ogg", 440.0, 12, ".ogg"},
    };
    auto detector = PitchDetector::create();
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Pcm pcm = test::chordSignal(c.a4, 44100, c.seconds, 2);
        test::addPinkNoise(pcm, 30);
        // The running index keeps the files apart: chords0.flac, chords1.mp3 and so on.
        const std::string path = write("chords" + std::to_string(i++) + c.ext, pcm);
        const PitchResult r = detector->detect(path, 45);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.hz, c.a4, 0.5);
        EXPECT_EQ(r.shiftHz, r.hz);
        EXPECT_GT(r.confidence, 0.0f);
    }
}

TEST_F(PitchDetectorTest, TheQuickAndWindowedReadingsAgreeWithTheWhole)
{
    test::Pcm pcm = test::scaleSignal(442.5, 44100, 30, 1);
    const std::string path = write("scale.flac", pcm);
    auto detector = PitchDetector::create();
    const PitchResult fast = detector->detectFast(path);
    ASSERT_TRUE(fast.ok);
    EXPECT_NEAR(fast.hz, 442.5, 0.8);
    // The song lasts 30 s, so a 15 s window from 20 s runs past its end and has at most 10 s of
    // audio to work with.
    const PitchResult late = detector->detectWindow(path, 20, 15);
    ASSERT_TRUE(late.ok);
    EXPECT_NEAR(late.hz, 442.5, 0.8);
    // Even when moved back to 600 s the window lies behind the end of the 30 s song, so there is
    // nothing to measure.
    EXPECT_FALSE(detector->detectWindow(path, 900, 10).ok) << "a window starts at 600 s at the latest";
}

TEST_F(PitchDetectorTest, ASongWhoseSegmentsHoldTooLittleIsReadAsAWholeFromOneDecode)
{
    // 25 s of silence with ten short quiet notes at A4 = 432 Hz, one in each tenth: each
    // segment holds too few pitch values on its own (and frames too quiet for a
    // spectral reading), the song as a whole holds plenty.
    const int rate = 22050;
    const long long frames = 25LL * rate;
    const int noteSamples = 2048;
    test::Pcm pcm;
    pcm.rate = rate;
    pcm.channels = 1;
    pcm.samples.assign(size_t(frames), 0.0f);
    const double notes[] = {60, 64, 67, 69, 72, 62, 65, 71, 74, 57};
    for (int k = 0; k < 10; ++k) {
        const double hz = test::noteHz(notes[k], 432.0);
        // The last note (k = 9) starts at 496125 + 1000 = 497125 and ends before 499173, well
        // inside the 551250 frames, so the unchecked index below stays in range.
        const long long at = k * frames / 10 + 1000;
        for (int i = 0; i < noteSamples; ++i) {
            // The envelope rises from 0 to 1 and falls back to 0 at the last sample, so a note
            // starts and stops without a click that would add other frequencies.
            const double envelope = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (noteSamples - 1));
            pcm.samples[size_t(at + i)] = float(0.02 * envelope * std::sin(2 * std::numbers::pi * hz * i / rate));
        }
    }
    const std::string path = write("sparse.wav", pcm);
    auto detector = PitchDetector::create();
    ::testing::internal::CaptureStderr();
    const PitchResult r = detector->detect(path, 45);
    // The capture ends before the first assertion: an ASSERT that returned earlier would leave
    // stderr captured for the tests that follow.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.hz, 432.0, 1.0);
    size_t decodes = 0;
    for (size_t at = log.find("[detect] decoding: "); at != std::string::npos; at = log.find("[detect] decoding: ", at + 1))
        ++decodes;
    EXPECT_EQ(decodes, 1u) << "the buffer already decoded is used, not a window decoded again\n" << log;
}

TEST_F(PitchDetectorTest, NoWorkerThreadsGiveTheSameResult)
{
    test::Pcm pcm = test::chordSignal(438.0, 44100, 22, 1);
    const std::string path = write("chords.flac", pcm);
    auto detector = PitchDetector::create();
    PitchResult pooled, alone;
    {
        // Each reading is taken inside the block that holds its switch, so the two settings never
        // overlap.
        const test::ScopedSwitch pool("AUREL_DETECT_THREADS", nullptr);
        pooled = detector->detect(path, 45);
    }
    {
        const test::ScopedSwitch none("AUREL_DETECT_THREADS", "0");
        alone = detector->detect(path, 45);
    }
    ASSERT_TRUE(pooled.ok);
    EXPECT_EQ(alone.ok, pooled.ok);
    // Exact equality, not a tolerance: splitting the work among threads must not change even the
    // last bit of a result.
    EXPECT_EQ(alone.hz, pooled.hz);
    EXPECT_EQ(alone.confidence, pooled.confidence);
    EXPECT_EQ(alone.auxHz, pooled.auxHz);
}

TEST_F(PitchDetectorTest, FailuresAreExplainedInWords)
{
    const std::string shortFile = write("short.wav", test::chordSignal(440, 22050, 0.8, 1));
    const std::string quiet = write("quiet.flac", test::silence(3, 44100));
    const std::string text = dir_.path().toStdString() + "/notes.mp3";
    {
        // The block closes the file, and so flushes the text to disk, before the detector reads
        // it.
        QFile f(QString::fromStdString(text));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("这不是音频文件，只是一段文字。\n");
    }
    auto detector = PitchDetector::create();
    EXPECT_EQ(detector->failureSummary(shortFile), "音频太短（约 0.8 秒，不足 1 秒），无法判定基准音");
    EXPECT_EQ(detector->failureSummary(quiet), "无有效音频峰（疑似静音/纯噪声）");
    EXPECT_EQ(detector->failureSummary(text), "解码失败（文件可能损坏/格式异常）");
    for (const std::string& path : {shortFile, quiet, text}) {
        const PitchResult r = detector->detect(path, 45);
        EXPECT_FALSE(r.ok) << path;
        // A failed reading is exactly 0 Hz, not a leftover or a guess.
        EXPECT_EQ(r.hz, 0.0f);
        EXPECT_FALSE(detector->detectFast(path).ok) << path;
    }
}

TEST_F(PitchDetectorTest, AFifoNamedLikeASongIsNeverOpened)
{
    test::TestFifo fifo(dir_.path().toStdString() + "/pipe.flac");
    ASSERT_TRUE(fifo.valid());
    auto detector = PitchDetector::create();
    PitchResult whole, fast, window;
    std::string summary;
    // The results live outside the lambda so that they can be checked after the watched calls have
    // returned.
    EXPECT_FALSE(fifo.openedDuring([&] {
        whole = detector->detect(fifo.path(), 45);
        fast = detector->detectFast(fifo.path());
        window = detector->detectWindow(fifo.path(), 10, 10);
        summary = detector->failureSummary(fifo.path());
    })) << "a FIFO would block the measurement thread for good";
    EXPECT_FALSE(whole.ok);
    EXPECT_FALSE(fast.ok);
    EXPECT_FALSE(window.ok);
    EXPECT_EQ(summary, "解码失败（文件可能损坏/格式异常）");
}

TEST_F(PitchDetectorTest, AnUndecodableFileCostsNoTemporaryCopy)
{
    const std::string tmp = dir_.path().toStdString() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tmp)));
    test::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    const std::string path = dir_.path().toStdString() + "/undecodable.m4a";
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Twenty blocks of 1 MiB of zeros under an audio extension: big enough for a needless copy
        // to matter, with no container that could be parsed.
        const QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(f.write(block), block.size());
    }
    // Asked for before the watch starts, so that whatever this call itself creates under tmp is
    // not taken for a copy made by the detector.
    const std::string privateFolder = privateTempDir();
    ASSERT_FALSE(privateFolder.empty());
    test::FolderWatch watch({tmp, privateFolder});
    ASSERT_TRUE(watch.valid());
    auto detector = PitchDetector::create();
    EXPECT_FALSE(detector->detect(path, 45).ok);
    EXPECT_FALSE(detector->detectFast(path).ok);
    EXPECT_EQ(detector->failureSummary(path), "解码失败（文件可能损坏/格式异常）");
    EXPECT_TRUE(watch.appeared().empty()) << "20 MB that FFmpeg cannot read are not copied for nothing";
}

TEST(PitchDetectorClusters, TheLongestRunNearItsFirstValueWins)
{
    std::vector<double> values;
    for (int i = 0; i < 14; ++i)
        values.push_back(439.6 + 0.03 * i); // 14 values within 0.5 Hz of 439.6
    values.insert(values.end(), {432.0, 432.1, 445.0, 451.0, 470.0});
    const PitchResult r = detail::clusterSegments(values);
    ASSERT_TRUE(r.ok);
    EXPECT_FLOAT_EQ(r.hz, 439.6f);
    // Fourteen members give 1.4, so this confidence is not limited to 1; code that shows it as a
    // percentage has to cap it.
    EXPECT_FLOAT_EQ(r.confidence, 1.4f);
    // The indices 0 to 13 average 6.5, so auxHz is the middle of the run, 439.795, while hz is its
    // first value.
    EXPECT_NEAR(r.auxHz, 439.6 + 0.03 * 6.5, 1e-4);

    // Two runs of two values each. The 432 pair comes last in the input and still wins, so the
    // order of the input does not matter.
    const PitchResult tie = detail::clusterSegments({445.0, 445.2, 432.0, 432.3});
    EXPECT_FLOAT_EQ(tie.hz, 432.0f) << "on a tie the lowest run wins";
    EXPECT_FALSE(detail::clusterSegments({}).ok);
}

} // namespace
} // namespace aurel
