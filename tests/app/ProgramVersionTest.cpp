// The version is written once, in project(VERSION ...) of the top CMakeLists.txt, and
// every text and check that names it follows it. These tests compare with the configured
// kProgramVersion rather than with today's "2.1.7" (which the tests of each text pin), so
// they hold for any version and fail for a text that keeps a version of its own once the
// project's version moves.

#include "app/MainWindow.h"
#include "app/settings/SettingsPanel.h"
#include "aurel/Version.h"
#include "core/net/Net.h"
#include "core/online/CrashCapture.h"
#include "core/online/OnlineService.h"
#include "core/online/Updater.h"
#include "core/online/UsageReport.h"

#include "tests/support/FakeTrayHost.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/SmallFile.h"
#include "tests/support/UpdateService.h"
#include "tests/support/Utf8Text.h"
#include "tests/support/WindowUnderTest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace aurel {
namespace {

using test::u;

QString version()
{
    return QLatin1String(kProgramVersion);
}

TEST(ProgramVersion, TheHeaderCarriesTheProjectVersionAndTheCodeMadeOfItsParts)
{
    EXPECT_STREQ(kProgramVersion, AUREL_PROJECT_VERSION);
    const QStringList parts = version().split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 3) << kProgramVersion;
    EXPECT_EQ(kVersionCode, parts[0].toInt() * 100 + parts[1].toInt() * 10 + parts[2].toInt());
}

// The window, its tray icon and the settings page, on settings and a data folder of the
// test's own.
class ProgramVersionInWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::PrivateSettingsFolder settings;
    test::ScopedSwitch data{"AUREL_DATA_DIR", QFile::encodeName(dir.filePath(QStringLiteral("data"))).constData()};
};

TEST_F(ProgramVersionInWindow, TheTitleTheTrayAndTheAboutTextNameTheConfiguredVersion)
{
    auto host = std::make_unique<test::FakeTrayHost>();
    test::FakeTrayHost* tray = host.get();
    test::WindowUnderTest window(Application::InstanceRule::Unguarded, std::move(host));
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
    EXPECT_EQ(window.windowTitle(), u("奥瑞播放器 v") + version());
    EXPECT_EQ(tray->toolTip, u("奥瑞播放器 v") + version());

    SettingsPanel panel;
    auto* about = panel.findChild<QLabel*>(QStringLiteral("aboutText"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->text().startsWith(u("<b>奥瑞播放器</b> · Linux 原生版 v") + version() + QStringLiteral("<br>")))
        << about->text().toStdString();
}

TEST(ProgramVersionOnline, TheAgentAndTheUsageReportNameTheConfiguredVersion)
{
    EXPECT_EQ(Net::userAgent(), QStringLiteral("AurelApp/") + version() + QStringLiteral(" (Windows; Qt)"));
    EXPECT_EQ(usage::reportUrl(QStringLiteral("https://stats.example.org"), QStringLiteral("00ff")).query(),
              QStringLiteral("device=00ff&platform=desktop&ver=") + version());
}

TEST(ProgramVersionOnline, ACrashRecordGoesOutWithTheConfiguredVersion)
{
    test::PrivateSettingsFolder settings;
    QTemporaryDir localData;
    const test::ScopedEnv local("LOCALAPPDATA", QFile::encodeName(localData.path()).constData());
    test::LoopbackHttpServer server(
        [](const test::HttpRequest&, QTcpSocket* socket) { test::LoopbackHttpServer::respond(socket, 200, "OK", "ok"); });
    ASSERT_TRUE(QDir().mkpath(localData.path() + QStringLiteral("/AurelPlayer")));
    ASSERT_TRUE(test::writeSmallFile(crash::pendingPath(), "signal|11|00007F3A12345678\r\n"));
    const test::ScopedSetting base(online::kCrashBaseKey, server.url(QString()).toString());

    crash::flushPending();
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1 && server.clientReplyCount() == 0; }));
    EXPECT_TRUE(server.requests()[0].target.startsWith("/crash?ver=" + version().toLatin1() + "&dev="))
        << server.requests()[0].target.toStdString();
}

// A description of the configured code is this version; one above it is newer.
TEST(ProgramVersionOnline, TheUpdateCheckComparesWithTheConfiguredCode)
{
    test::PrivateSettingsFolder settings;
    test::UpdateService update;
    ASSERT_TRUE(update.isValid());
    const QString sha = test::sha256Hex("installer");
    const struct {
        int code;
        bool newer;
    } cases[] = {{kVersionCode - 1, false}, {kVersionCode, false}, {kVersionCode + 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        update.pages["/update/version_desktop.json"] =
            QStringLiteral(R"({"versionCode":%1,"versionName":"x","note":"","url":"%2","sha256":"%3"})")
                .arg(c.code)
                .arg(update.installerUrl(), sha)
                .toUtf8();
        Updater updater;
        QSignalSpy available(&updater, &Updater::updateAvailable);
        QSignalSpy upToDate(&updater, &Updater::upToDate);
        updater.checkAsync();
        ASSERT_TRUE(test::waitUntil([&] { return available.count() + upToDate.count() == 1; }));
        EXPECT_EQ(available.count(), c.newer ? 1 : 0);
    }
}

} // namespace
} // namespace aurel
