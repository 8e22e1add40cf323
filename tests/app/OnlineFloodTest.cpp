#include "tests/app/ProgramRun.h"
#include "tests/support/EndlessAnswerServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/SmallFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace aurel {
namespace {

using test::EndlessAnswerServer;
using test::kMiB;

// The program started against services that answer without end: a notice stream that
// never ends its event, an update description, a usage-report answer and a crash-upload
// answer that never end. The player hangs up on each, stays within tens of MB of what it
// held before the floods began, and still quits at once when asked to.
TEST(OnlineFlood, EndlessAnswersFromEveryServiceCostNoMemoryAndTheWindowStillQuits)
{
    struct Service {
        const char* key;
        const char* path; // appended for the notice stream's whole address
        std::unique_ptr<EndlessAnswerServer> server;
    };
    std::vector<Service> services;
    const QByteArray longTitle = "{\"id\":\"x\",\"title\":\"" + QByteArray(65000, 'A') + "\"},";
    services.push_back({"noticeUrl", "/stream",
                        std::make_unique<EndlessAnswerServer>(EndlessAnswerServer::Answer{
                            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", "data: {\"notices\":[",
                            longTitle})});
    for (const char* key : {"updateBase", "statsBase", "crashBase"})
        services.push_back({key, "", std::make_unique<EndlessAnswerServer>(EndlessAnswerServer::Answer{
                                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n",
                                         "{\"versionCode\":218,\"note\":\"", QByteArray(64 * 1024, 'B')})});
    QByteArray ini = "[General]\n";
    for (Service& s : services) {
        ASSERT_TRUE(s.server->http().listening()) << s.key;
        s.server->hold(); // every request waits until the player is at rest
        ini += QByteArray(s.key) + "=" + s.server->url(QLatin1String(s.path)).toString().toUtf8() + "\n";
    }

    test::PrivateUser user;
    ASSERT_TRUE(user.isValid());
    ASSERT_TRUE(QDir().mkpath(user.configDir() + QStringLiteral("/AurelPlayer")));
    ASSERT_TRUE(test::writeSmallFile(user.configDir() + QStringLiteral("/AurelPlayer/AurelPlayer.ini"), ini));
    const QString localData = user.root() + QStringLiteral("/local");
    const QString pending = localData + QStringLiteral("/AurelPlayer/crash_pending.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pending).path()));
    ASSERT_TRUE(test::writeSmallFile(pending, "signal|11|00007F00DEADBEEF\r\n"));
    QProcessEnvironment environment = user.environment();
    environment.insert(QStringLiteral("LOCALAPPDATA"), localData);

    test::ProgramRun run(environment);
    run.start({});
    const auto allAsked = [&] {
        return std::all_of(services.begin(), services.end(), [](const Service& s) { return s.server->requestCount() >= 1; });
    };
    ASSERT_TRUE(test::waitUntil(allAsked, 60000)) << run.output().toStdString();
    const qint64 resting = test::residentBytes(run.processId());
    ASSERT_GT(resting, 0);

    for (Service& s : services)
        s.server->release();
    qint64 peak = resting;
    const auto allEnded = [&] {
        peak = std::max(peak, test::residentBytes(run.processId()));
        return std::all_of(services.begin(), services.end(), [](const Service& s) {
            return s.server->cutByClient() + s.server->exhausted() >= 1;
        });
    };
    ASSERT_TRUE(test::waitUntil(allEnded, 120000)) << run.output().toStdString();
    for (const Service& s : services) {
        EXPECT_EQ(s.server->cutByClient(), 1) << s.key << ": the player hangs up, long before the service stops";
        EXPECT_LT(s.server->bytesSent(), 64 * kMiB) << s.key;
    }
    EXPECT_LT(peak - resting, 64 * kMiB) << "resting " << resting / kMiB << " MiB, peak " << peak / kMiB << " MiB";

    ASSERT_TRUE(run.isRunning());
    run.sendSignal(SIGTERM);
    // Generous: the quit itself is quick; a sanitizer build on a busy machine is not.
    ASSERT_TRUE(run.waitForExit(30000)) << "the window did not quit: " << run.output().toStdString();
    EXPECT_EQ(run.exitCode(), 0);
}

} // namespace
} // namespace aurel
