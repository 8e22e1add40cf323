#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace aurel {
namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
    qint64 ms = 0;
};

ProgramRun runProgram(const QStringList& args)
{
    QProcess process;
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
    QTemporaryDir dir;
    const std::string song = dir.path().toStdString() + "/tone 测试.flac";
    ASSERT_TRUE(test::writeToneFile(song, 440, 5, 44100, 2));
    const ProgramRun run = runProgram({"--play-test", QString::fromStdString(song), "2500"});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[play-test] open " + QString::fromStdString(song) + "\n"));
    EXPECT_GE(run.output.count(QRegularExpression("\\[state\\] state=2 ")), 3) << "position reports keep coming";
    EXPECT_TRUE(run.output.endsWith("[play-test] exit rc=0\n")) << run.output.toStdString();
    EXPECT_GE(run.ms, 2500) << "it runs for the time it was given";
}

TEST(PlayTestMode, AFileThatCannotPlayIsReportedAndTheRunStillEnds)
{
    QTemporaryDir dir;
    const ProgramRun run = runProgram({"--play-test", dir.path() + "/missing.flac", "1000"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("[state] state=5 ⛔ 解码失败")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[play-test] exit rc=0"));
}

} // namespace
} // namespace aurel
