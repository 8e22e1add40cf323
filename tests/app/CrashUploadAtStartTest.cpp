/*
 * Plays one crash upload end to end: a loopback server takes the place of the crash service, and
 * the program runs as a separate process whose settings and data folder hold files the test wrote.
 * Those files and the listening server must be in place before the start, because the program
 * looks for the record by itself.
 */
#include "tests/app/ProgramRun.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/SmallFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;

// The program started normally finds the record an earlier crash left and uploads it a
// few seconds after start, once, to the crash service of its settings.
TEST(CrashUploadAtStart, ARecordLeftByAnEarlierRunIsUploadedOnceAndRemoved)
{
    LoopbackHttpServer server([](const HttpRequest&, QTcpSocket* socket) {
        LoopbackHttpServer::respond(socket, 200, "OK", "ok");
    });
    ASSERT_TRUE(server.listening());
    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    const QString localData = user.root() + QStringLiteral("/local");
    const QString pending = localData + QStringLiteral("/AurelPlayer/crash_pending.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pending).path()));
    ASSERT_TRUE(test::writeSmallFile(pending, "signal|11|00007F00DEADBEEF\r\n"));
    ASSERT_TRUE(QDir().mkpath(user.configDir() + QStringLiteral("/AurelPlayer")));
    ASSERT_TRUE(test::writeSmallFile(user.configDir() + QStringLiteral("/AurelPlayer/AurelPlayer.ini"),
                                     "[General]\ncrashBase=" + server.url(QString()).toString().toUtf8() + "\n"));

    QProcessEnvironment environment = user.environment();
    // localDataDir() prefers LOCALAPPDATA to XDG_STATE_HOME, so the program looks under this
    // folder, where the record was written.
    environment.insert(QStringLiteral("LOCALAPPDATA"), localData);
    test::ProgramRun run(environment);
    run.start({});
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests().empty(); }, 60000)) << run.output().toStdString();
    EXPECT_TRUE(server.requests()[0].target.startsWith("/crash?ver=2.1.7&dev="));
    // The record signal|11|00007F00DEADBEEF arrives with each | escaped as %7C and its closing
    // line break dropped.
    EXPECT_TRUE(server.requests()[0].target.endsWith("&err=signal%7C11%7C00007F00DEADBEEF&platform=desktop"))
        << server.requests()[0].target.toStdString();
    // Checked with no further wait: the record has to be gone by the time the request is seen.
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_TRUE(run.isRunning()) << "the upload is quiet: the player runs on";
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
} // namespace aurel
