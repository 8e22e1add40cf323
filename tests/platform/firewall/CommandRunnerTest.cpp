/*
 * Runs real programs from /usr/bin through CommandRunner and checks the exit codes it passes on,
 * the cases it answers with kNotRun, and which paths it accepts as executable. The time limits are
 * in milliseconds.
 */
#include "platform/firewall/CommandRunner.h"

#include "tests/support/SmallFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace aurel {
namespace {

TEST(CommandRunner, ReportsTheExitCodeOfAProgramNamedByItsFullPath)
{
    const auto runner = CommandRunner::create();
    EXPECT_EQ(runner->run(QStringLiteral("/usr/bin/true"), {}, 10000), 0);
    EXPECT_EQ(runner->run(QStringLiteral("/usr/bin/false"), {}, 10000), 1);
}

TEST(CommandRunner, HandsEveryArgumentOverAsItIsWithoutAShell)
{
    const auto runner = CommandRunner::create();
    // test(1) compares its arguments: a shell would split, expand or run them.
    const QString tricky = QStringLiteral("a b;$(touch x)*");
    // With "=", test exits with 0 if its two operands are equal. The tricky text must therefore
    // arrive as one unchanged argument on both sides; the next call shows that unequal operands
    // give 1.
    EXPECT_EQ(runner->run(QStringLiteral("/usr/bin/test"), {tricky, QStringLiteral("="), tricky}, 10000), 0);
    EXPECT_EQ(runner->run(QStringLiteral("/usr/bin/test"), {tricky, QStringLiteral("="), QStringLiteral("a")}, 10000), 1);
}

TEST(CommandRunner, RefusesWhatItCannotRunToItsEnd)
{
    const auto runner = CommandRunner::create();
    // The last program does start, but the shell kills itself with SIGKILL and leaves no exit
    // code, so it counts as not run too.
    const struct {
        const char* what;
        const char* program;
        QStringList arguments;
    } cases[] = {
        {"a bare name, although PATH has it", "true", {}},
        {"a relative path", "usr/bin/true", {}},
        {"a program that does not exist", "/usr/bin/no-such-program-here", {}},
        {"a program killed by a signal", "/usr/bin/sh", {QStringLiteral("-c"), QStringLiteral("kill -KILL $$")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runner->run(QString::fromUtf8(c.program), c.arguments, 10000), CommandRunner::kNotRun) << c.what;
}

TEST(CommandRunner, KillsAProgramThatOutlivesItsTime)
{
    const auto runner = CommandRunner::create();
    // The program wants 30 seconds and gets 0.2, so it cannot finish and has no exit code to
    // report.
    EXPECT_EQ(runner->run(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("30")}, 200), CommandRunner::kNotRun);
}

TEST(CommandRunner, KeepsTheEventLoopGoingWhileItWaits)
{
    const auto runner = CommandRunner::create();
    bool timerRan = false;
    // A single-shot timer fires only from a running event loop, so timerRan would stay false if
    // run() merely blocked the thread.
    QTimer::singleShot(0, [&] { timerRan = true; });
    // sleep ends by itself; the timer is due long before that.
    EXPECT_EQ(runner->run(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("0.5")}, 10000), 0);
    EXPECT_TRUE(timerRan);
}

TEST(CommandRunner, KnowsExecutableFilesByTheirFullPathOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.path() + QStringLiteral("/plain");
    // The file starts like a script but is written without the execute permission, so its contents
    // must not count.
    ASSERT_TRUE(test::writeSmallFile(plain, "#!/bin/sh\n"));

    const auto runner = CommandRunner::create();
    EXPECT_TRUE(runner->isExecutable(QStringLiteral("/usr/bin/true")));
    EXPECT_FALSE(runner->isExecutable(QStringLiteral("true")));
    // Folders carry execute bits as well, so a check of the permission alone would accept this
    // one.
    EXPECT_FALSE(runner->isExecutable(QStringLiteral("/usr/bin"))) << "a folder";
    EXPECT_FALSE(runner->isExecutable(plain)) << "a file without the execute permission";
    EXPECT_FALSE(runner->isExecutable(dir.path() + QStringLiteral("/missing")));
}

} // namespace
} // namespace aurel
