#include "core/audio/FfmpegLog.h"
#include "core/cache/MeasurementCache.h"
#include "tests/app/ProgramRun.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestFifo.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace aurel {
namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
    qint64 ms = 0;
};

// One run of the program as a user of the test's own: it reads and writes no real
// user's cache, settings or runtime folder.
ProgramRun runProgram(const test::PrivateUser& user, const QStringList& args)
{
    QProcess process;
    process.setProcessEnvironment(user.environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(AUREL_PROGRAM, args);
    ProgramRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    run.ms = timer.elapsed();
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

TEST(PlayTestMode, PlaysAFileHeadlessAndPrintsItsStates)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const std::string song = user.root().toStdString() + "/tone 测试.flac";
    ASSERT_TRUE(test::writeToneFile(song, 440, 5, 44100, 2));
    const ProgramRun run = runProgram(user, {"--play-test", QString::fromStdString(song), "2500"});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[play-test] open " + QString::fromStdString(song) + "\n"));
    EXPECT_GE(run.output.count(QRegularExpression("\\[state\\] state=2 ")), 3) << "position reports keep coming";
    EXPECT_TRUE(run.output.endsWith("[play-test] exit rc=0\n")) << run.output.toStdString();
    EXPECT_GE(run.ms, 2500) << "it runs for the time it was given";
}

TEST(PlayTestMode, AnUnknownSongIsMeasuredAndTheSecondRunStartsFromTheCache)
{
    test::PrivateUser user; // both runs: the second reads the cache the first wrote
    ASSERT_TRUE(user.isValid());
    const std::string song = user.root().toStdString() + "/song440.flac";
    ASSERT_TRUE(test::writeToneFile(song, 440, 10, 44100, 2));
    const ProgramRun first = runProgram(user, {"--play-test", QString::fromStdString(song), "8000"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_TRUE(first.output.contains("[state] state=2 ▶ 原样播放（检测中，完成后自动调律）\n")) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains("[state] state=2 ▶ 快检：")) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains("[state] state=2 ▶ 精测：")) << first.output.toStdString();

    const ProgramRun second = runProgram(user, {"--play-test", QString::fromStdString(song), "1000"});
    const QStringList lines = second.output.split('\n');
    const auto firstState = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("[state]"); });
    ASSERT_NE(firstState, lines.end());
    EXPECT_TRUE(firstState->startsWith("[state] state=2 ▶ 读取检测结果 ")) << firstState->toStdString();
}

TEST(PlayTestMode, AKillRightAfterTheMeasurementStillLeavesItInTheCache)
{
    // A kill must end the run through its quit, which writes a cache change still
    // waiting for its throttled write and ends the workers.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        test::PrivateUser user;
        ASSERT_TRUE(user.isValid());
        const std::string song = user.root().toStdString() + "/kill440.flac";
        ASSERT_TRUE(test::writeToneFile(song, 440, 10, 44100, 2));
        test::ProgramRun run(user.environment());
        run.start({"--play-test", QString::fromStdString(song), "60000"});
        ASSERT_TRUE(run.waitForOutput("▶ 精测：")) << run.output().toStdString();
        run.sendSignal(signal);
        ASSERT_TRUE(run.waitForExit()) << run.output().toStdString();
        EXPECT_EQ(run.exitCode(), 0);
        EXPECT_TRUE(run.output().contains("[play-test] quit requested by signal\n")) << run.output().toStdString();
        EXPECT_TRUE(run.output().endsWith("[play-test] exit rc=0\n")) << run.output().toStdString();

        // The precise result ("rc") is in the file.
        QFile cache(user.dataDir() + QStringLiteral("/detect_cache_v%1.json").arg(MeasurementCache::kFormatVersion));
        ASSERT_TRUE(cache.open(QIODevice::ReadOnly)) << cache.fileName().toStdString();
        const QJsonObject entries = QJsonDocument::fromJson(cache.readAll()).object();
        const QJsonObject entry = entries.value(QString::fromStdString(song)).toObject();
        EXPECT_TRUE(entry.value("rc").toBool()) << "the precise measurement was written at the quit";
    }
}

TEST(PlayTestMode, AFileThatCannotPlayIsReportedAndTheRunStillEnds)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const ProgramRun run = runProgram(user, {"--play-test", user.root() + "/missing.flac", "1000"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("[state] state=5 ⛔ 文件不存在")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[play-test] exit rc=0"));
}

TEST(PlayTestMode, FfmpegsOwnRemarksStayOffTheTerminalUnlessAskedFor)
{
    // 200 kB of zeros named ".mp3": FFmpeg remarks that it detected the format "only
    // with low score" and found no codec parameters; the player says it cannot play it.
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const QString song = user.root() + "/zeros.mp3";
    {
        QFile f(song);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200000, '\0'));
    }
    const QString remark = "[mp3 @ ";
    {
        const test::ScopedSwitch quiet("AUREL_FFMPEG_LOG", nullptr);
        const ProgramRun run = runProgram(user, {"--play-test", song, "1000"});
        EXPECT_TRUE(run.output.contains("[state] state=5 ⛔ 解码失败")) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains(remark)) << run.output.toStdString();
    }
    {
        const test::ScopedSwitch verbose("AUREL_FFMPEG_LOG", "1");
        const ProgramRun run = runProgram(user, {"--play-test", song, "1000"});
        EXPECT_TRUE(run.output.contains(remark)) << "the switch brings them back\n" << run.output.toStdString();
    }
}

// The lines FFmpeg printed in a run: its own (with their context's prefix), its repeat
// notes and the player's summaries of what it held back.
int ffmpegLines(const QString& output)
{
    static const QRegularExpression line(QStringLiteral("^(\\[\\w+ @ 0x[0-9a-f]+\\] |… \\d+ more FFmpeg messages "
                                                        "|\\s+Last message repeated )"),
                                         QRegularExpression::MultilineOption);
    return int(output.count(line));
}

TEST(PlayTestMode, ADamagedMp3PrintsAFewOfFfmpegsLinesAndAllWhenAskedFor)
{
    // A real MP3 whose middle half is junk: FFmpeg complains about nearly every frame
    // there, in the play thread's decoder and in each measurement's.
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const QString song = user.root() + "/damaged.mp3";
    ASSERT_TRUE(test::writeDamagedMp3(song.toStdString(), 30));
    int quietLines = 0;
    {
        const test::ScopedSwitch quiet("AUREL_FFMPEG_LOG", nullptr);
        // Each run as a user of its own: the second would find the song measured.
        const ProgramRun run = runProgram(user, {"--play-test", song, "3000"});
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        quietLines = ffmpegLines(run.output);
        // A few lines for each reader of the file, never one line per frame.
        EXPECT_LE(quietLines, 3 * (FfmpegLogBudget::kLinesPerFile + 1)) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("more FFmpeg messages for ") + song
                                        + QStringLiteral(" (AUREL_FFMPEG_LOG=1 prints them all)")))
            << run.output.toStdString();
    }
    {
        const test::ScopedSwitch verbose("AUREL_FFMPEG_LOG", "1");
        test::PrivateUser another;
        ASSERT_TRUE(another.isValid());
        const ProgramRun run = runProgram(another, {"--play-test", song, "3000"});
        EXPECT_GT(ffmpegLines(run.output), 4 * quietLines) << "the switch prints every line\n" << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("more FFmpeg messages")) << run.output.toStdString();
    }
}

TEST(PlayTestMode, AFifoNamedLikeASongIsReportedAsNoFileAndIsNeverOpened)
{
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    test::TestFifo fifo(user.root().toStdString() + "/pipe.mp3");
    ASSERT_TRUE(fifo.valid());
    QProcess process;
    process.setProcessEnvironment(user.environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(AUREL_PROGRAM, {"--play-test", QString::fromStdString(fifo.path()), "1000"});
    ASSERT_TRUE(process.waitForStarted(10000));
    // Any thread of the program that opens the FIFO is released at once (and noted), so
    // the run ends either way.
    bool opened = false;
    while (process.state() != QProcess::NotRunning) {
        opened = fifo.releaseReader() || opened;
        process.waitForFinished(5); // a poll step: returns as soon as the run ends
    }
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_FALSE(opened) << "the play and measurement threads would block for good";
    EXPECT_TRUE(output.contains("[state] state=5 ⛔ 不是普通文件")) << output.toStdString();
    EXPECT_TRUE(output.contains("[play-test] exit rc=0"));
}

} // namespace
} // namespace aurel
