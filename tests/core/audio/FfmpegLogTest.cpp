#include "core/audio/Decoder.h"
#include "core/audio/FfmpegLog.h"
#include "core/config/DeveloperSwitches.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/StderrCapture.h"
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>


namespace aurel {
namespace {

// The test program runs with FFmpeg's quiet log (see TestMain); a developer who runs it
// with AUREL_FFMPEG_LOG=1 asked for every line.
bool quietLog()
{
    return !switches().ffmpegLogVerbose();
}

QList<QByteArray> linesOf(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// How many messages the summary line for `path` says were held back; -1 without one.
long long heldBack(const QByteArray& text, const std::string& path)
{
    const QRegularExpression summary(QStringLiteral("^… (\\d+) more FFmpeg messages for %1 "
                                                    "\\(AUREL_FFMPEG_LOG=1 prints them all\\)$")
                                         .arg(QRegularExpression::escape(QString::fromStdString(path))),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = summary.match(QString::fromUtf8(text));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Reads the whole file with a decoder of its own, then closes it; the frames it gave.
long long readWhole(const std::string& path)
{
    long long frames = 0;
    const auto decoder = Decoder::create();
    if (decoder->open(path))
        decoder->decodeRange(0, 0, [&](const float*, int n, int) { frames += n; });
    decoder->close();
    return frames;
}

class FfmpegLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!quietLog())
            GTEST_SKIP() << "AUREL_FFMPEG_LOG=1 prints every line";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(test::writeDamagedMp3(damaged, 30));
    }

    QTemporaryDir dir;
    std::string damaged = dir.path().toStdString() + "/damaged.mp3";
};

TEST_F(FfmpegLogTest, ADamagedMp3PrintsAFewLinesAndOneSummaryAtItsClose)
{
    test::StderrCapture capture;
    ASSERT_TRUE(capture.valid());
    const long long frames = readWhole(damaged);
    const QByteArray text = capture.text();
    const QList<QByteArray> lines = linesOf(text);

    EXPECT_GT(frames, 44100 * 5) << "the sound around the damage still plays";
    EXPECT_LE(lines.size(), FfmpegLogBudget::kLinesPerFile + 1) << text.toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_GT(heldBack(lines.back(), damaged), 20) << "the last line counts what was held back\n" << text.toStdString();
}

TEST_F(FfmpegLogTest, EachFileHasItsOwnBoundAlsoWhenTwoAreReadAtOnce)
{
    // The play thread and the measurement read the same damaged song at the same time;
    // their complaints interleave, so FFmpeg's own folding of repeats folds none. Here
    // the two reads take turns second by second, as they may on two threads.
    const std::string copy = dir.path().toStdString() + "/damaged copy.mp3";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(damaged), QString::fromStdString(copy)));
    test::StderrCapture capture;
    ASSERT_TRUE(capture.valid());
    {
        const auto first = Decoder::create();
        const auto second = Decoder::create();
        ASSERT_TRUE(first->open(damaged));
        ASSERT_TRUE(second->open(copy));
        for (int at = 0; at < 30; ++at)
            for (Decoder* decoder : {first.get(), second.get()})
                decoder->decodeRange(at, 1, [](const float*, int, int) {});
    }
    const QByteArray text = capture.text();
    EXPECT_LE(linesOf(text).size(), 2 * (FfmpegLogBudget::kLinesPerFile + 1)) << text.toStdString();
    EXPECT_GT(heldBack(text, damaged), 20) << text.toStdString();
    EXPECT_GT(heldBack(text, copy), 20) << text.toStdString();

    // A decoder opened again starts the next file's bound and closes the last one's.
    const std::string clean = dir.path().toStdString() + "/clean.mp3";
    ASSERT_TRUE(test::writeToneFile(clean, 440, 2, 44100, 2));
    test::StderrCapture reopened;
    const auto decoder = Decoder::create();
    ASSERT_TRUE(decoder->open(damaged));
    decoder->decodeRange(0, 0, [](const float*, int, int) {});
    ASSERT_TRUE(decoder->open(clean));
    const QByteArray atReopen = reopened.text();
    EXPECT_GT(heldBack(atReopen, damaged), 20) << atReopen.toStdString();
    EXPECT_EQ(heldBack(atReopen, clean), -1);
}

TEST_F(FfmpegLogTest, TheDeveloperSwitchPrintsEveryLine)
{
    long long held = 0;
    {
        test::StderrCapture capture;
        readWhole(damaged);
        held = heldBack(capture.text(), damaged);
    }
    QByteArray text;
    {
        const test::ScopedSwitch verbose("AUREL_FFMPEG_LOG", "1");
        applyFfmpegLogLevel();
        test::StderrCapture capture;
        readWhole(damaged);
        text = capture.text();
    }
    applyFfmpegLogLevel(); // quiet again, as the rest of the program expects
    EXPECT_GT(held, 20);
    EXPECT_GE(linesOf(text).size(), held) << "every message is printed";
    EXPECT_EQ(heldBack(text, damaged), -1) << "and none held back";
}

} // namespace
} // namespace aurel
