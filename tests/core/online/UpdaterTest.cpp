/*
 * Checks the updater's two jobs: judging a description of the latest version, and downloading an
 * installer that is kept only if its checksum matches. doCheck() judges a text directly, while
 * checkAsync() first fetches it from the update base in the settings; both answer by signal.
 * downloadAsync() reports its steps and its failures through downloadProgress, and success through
 * downloadFinished. The fixture's loopback service plays the server, and tests that need another
 * base set it for their own scope.
 */
#include "core/online/OnlineService.h"
#include "core/online/Updater.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/SmallFile.h"
#include "tests/support/UpdateService.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;

using test::u;

// 19 bytes repeated 4000 times, 76,000 bytes in all.
const QByteArray kInstaller = QByteArray("MZ installer bytes ") .repeated(4000);

using test::sha256Hex;

// An update service on 127.0.0.1 (the update base) serving `pages`, any other path
// 404; a temporary folder of the test's own for the installer.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(update.isValid()); }

    // The code goes in first, by itself; address and checksum then fill %2 and %3 in a single
    // call, so a percent sign in the address is not taken for a place marker. Nothing is escaped:
    // a quote in an argument would break the JSON.
    QString description(int code, const QString& url, const QString& sha256) const
    {
        return QStringLiteral(R"({"versionCode":%1,"versionName":"2.2.0","note":"修复若干问题","url":"%2","sha256":"%3"})")
            .arg(code)
            .arg(url, sha256);
    }
    QString installerUrl() const { return update.installerUrl(); }

    // Members are built in this order and destroyed in reverse. The three references below are
    // bound to parts of `update`, so it has to come first, and the updater is gone before the
    // server it talks to.
    test::UpdateService update;
    QTemporaryDir& temp = update.temp;
    std::map<QByteArray, QByteArray>& pages = update.pages;
    LoopbackHttpServer& server = update.http;
    Updater updater;
};

TEST_F(UpdaterTest, DescriptionsAreJudgedByTheirCodeChecksumAndAddress)
{
    const QString goodSha = sha256Hex(kInstaller);
    const QString httpsUrl = QStringLiteral("https://downloads.example.org/AurelApp_Setup_latest.exe");
    const struct {
        const char* name;
        // The version code is judged before the rest: the descriptions whose code reads as 0 have
        // neither checksum nor address and still end as up to date. Only from 218 on do the
        // checksum and the address decide.
        QString text;
        const char* signal; // "available", "upToDate" or "failed"
        QString message;
    } cases[] = {
        {"217 is this version", description(217, httpsUrl, goodSha), "upToDate", u("已是最新版本")},
        {"218 is newer", description(218, httpsUrl, goodSha), "available", QString()},
        {"a code as a string reads as 0", QStringLiteral(R"({"versionCode":"218"})"), "upToDate", u("已是最新版本")},
        {"a missing code reads as 0", QStringLiteral(R"({"versionName":"9"})"), "upToDate", u("已是最新版本")},
        {"a fraction is not an integer", QStringLiteral(R"({"versionCode":218.5})"), "upToDate", u("已是最新版本")},
        {"not JSON", QStringLiteral("<html>"), "failed", u("更新源解析失败")},
        {"not an object", QStringLiteral("[218]"), "failed", u("更新源解析失败")},
        {"no checksum", description(218, httpsUrl, QString()), "failed", u("更新源未提供安装包的 SHA-256 校验值")},
        {"a checksum that is not 64 hex digits", description(218, httpsUrl, goodSha.left(63) + QLatin1Char('g')),
         "failed", u("更新源未提供安装包的 SHA-256 校验值")},
        {"an installer that is not on the web", description(218, QStringLiteral("file:///tmp/x.exe"), goodSha),
         "failed", u("更新源的下载地址不是 https 地址")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The updater is shared by all cases, so each case gets new spies whose counts start at 0.
        QSignalSpy available(&updater, &Updater::updateAvailable);
        QSignalSpy upToDate(&updater, &Updater::upToDate);
        QSignalSpy failed(&updater, &Updater::checkFailed);
        // The counts are read right after this call, so doCheck() has to emit its signal before it
        // returns.
        updater.doCheck(c.text);
        // A std::string, so that the comparisons below look at the text and not at pointers.
        const std::string which = c.signal;
        EXPECT_EQ(available.count(), which == "available" ? 1 : 0);
        EXPECT_EQ(upToDate.count(), which == "upToDate" ? 1 : 0);
        EXPECT_EQ(failed.count(), which == "failed" ? 1 : 0);
        if (which == "available") {
            // The signal carries version name, note, address and checksum, in this order; the
            // checksum is what a later download is held to.
            EXPECT_EQ(available.at(0),
                      QVariantList({QStringLiteral("2.2.0"), u("修复若干问题"), httpsUrl, goodSha}));
        } else if (which == "upToDate") {
            // Unlike the EXPECT above, this stops the test before at(0) reaches into an empty spy.
            ASSERT_EQ(upToDate.count(), 1);
            EXPECT_EQ(upToDate.at(0).at(0).toString(), c.message);
        } else {
            ASSERT_EQ(failed.count(), 1);
            EXPECT_EQ(failed.at(0).at(0).toString(), c.message);
        }
    }
}

TEST_F(UpdaterTest, AnHttpInstallerIsOfferedOnlyByAnHttpUpdateService)
{
    const QString httpUrl = QStringLiteral("http://downloads.example.org/AurelApp_Setup_latest.exe");
    QSignalSpy available(&updater, &Updater::updateAvailable);
    QSignalSpy failed(&updater, &Updater::checkFailed);
    updater.doCheck(description(218, httpUrl, sha256Hex(kInstaller)));
    EXPECT_EQ(available.count(), 1) << "the test service itself is http";

    // Only the setting changes between the two calls, on the same updater: the base is read again
    // for each description. The same text that was offered under http is now refused, so
    // `available` stays at 1.
    test::ScopedSetting httpsBase(online::kUpdateBaseKey, QStringLiteral("https://updates.example.org"));
    updater.doCheck(description(218, httpUrl, sha256Hex(kInstaller)));
    EXPECT_EQ(available.count(), 1);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), u("更新源的下载地址不是 https 地址"));
}

TEST_F(UpdaterTest, ACheckAsksTheServiceForItsDescription)
{
    // Keyed by the path that checkAsync() appends to the update base; another path would get a 404
    // and the check would fail.
    pages["/update/version_desktop.json"] = description(218, installerUrl(), sha256Hex(kInstaller)).toUtf8();
    QSignalSpy available(&updater, &Updater::updateAvailable);
    updater.checkAsync();
    ASSERT_TRUE(test::waitUntil([&] { return available.count() == 1; }));
    EXPECT_EQ(available.at(0).at(2).toString(), installerUrl());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST_F(UpdaterTest, ACheckThatReachesNoServiceFailsWithTheConnectionMessage)
{
    // A refused connection and a 404 share one message. The second case uses the fixture's own
    // server, which has nothing to serve because this test leaves `pages` empty.
    const struct {
        const char* name;
        QString base;
        QString message;
    } cases[] = {
        {"nothing listens", QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort()),
         u("无法连接更新服务器（网络不可用或服务器未放文件）")},
        {"the file is not there", server.url(QString()).toString(), u("无法连接更新服务器（网络不可用或服务器未放文件）")},
        {"no service is set", QString(), u("未设置更新服务器地址")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedSetting caseBase(online::kUpdateBaseKey, c.base);
        QSignalSpy failed(&updater, &Updater::checkFailed);
        updater.checkAsync();
        ASSERT_TRUE(test::waitUntil([&] { return failed.count() == 1; }));
        EXPECT_EQ(failed.at(0).at(0).toString(), c.message);
    }
}

TEST_F(UpdaterTest, ANewCheckReplacesOneInFlightWithoutReportingItAsFailed)
{
    // The first request is held unanswered; the second is answered.
    std::vector<QTcpSocket*> held;
    // Declared after `held`, which the handler refers to, so the server is destroyed first.
    LoopbackHttpServer slow([&](const HttpRequest&, QTcpSocket* socket) {
        if (held.empty())
            held.push_back(socket);
        else
            LoopbackHttpServer::respond(socket, 200, "OK", R"({"versionCode":217})", "application/json");
    });
    test::ScopedSetting slowBase(online::kUpdateBaseKey, slow.url(QString()).toString());
    QSignalSpy failed(&updater, &Updater::checkFailed);
    QSignalSpy upToDate(&updater, &Updater::upToDate);
    updater.checkAsync();
    // The first request must have reached the server before the second check starts. Otherwise the
    // second request could be the one that is held, and no answer would ever come.
    ASSERT_TRUE(test::waitUntil([&] { return !held.empty(); }));
    updater.checkAsync();
    ASSERT_TRUE(test::waitUntil([&] { return upToDate.count() == 1; }));
    // The abandoned request ends too, but its end must not be reported: the user would see a
    // failure for a check that succeeded.
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(UpdaterTest, AnInstallerWhoseChecksumMatchesIsKeptAndReported)
{
    pages["/AurelApp_Setup_latest.exe"] = kInstaller;
    const QString destination = Updater::installerPath();
    ASSERT_EQ(destination, temp.path() + QStringLiteral("/aurel-%1/AurelApp_Setup_latest.exe").arg(::getuid()))
        << "the installer goes to the user's private temporary folder";
    ASSERT_TRUE(test::writeSmallFile(destination, "left by an earlier download"));

    QSignalSpy progress(&updater, &Updater::downloadProgress);
    QSignalSpy finished(&updater, &Updater::downloadFinished);
    // The checksum is passed in upper case and must still match, so the case of its hex digits
    // does not count.
    updater.downloadAsync(installerUrl(), sha256Hex(kInstaller).toUpper(), destination);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).toString(), destination);
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents.
    EXPECT_TRUE(file.readAll() == kInstaller) << "the earlier file was replaced, not appended to";

    // The number is a percentage, or kNoTotal while the size is not known; anything below kNoTotal
    // is a failure. A good download therefore starts at kNoTotal and ends at 100.
    ASSERT_GE(progress.count(), 2);
    EXPECT_EQ(progress.at(0).at(0).toInt(), Updater::kNoTotal);
    EXPECT_EQ(progress.at(0).at(1).toString(), u("下载中..."));
    EXPECT_EQ(progress.last().at(0).toInt(), 100) << "the service announces the size";
    for (const QList<QVariant>& step : progress)
        EXPECT_GE(step.at(0).toInt(), Updater::kNoTotal) << "no failure on the way";
}

TEST_F(UpdaterTest, ADownloadThatIsNotTheAnnouncedInstallerIsDeletedAndFails)
{
    pages["/AurelApp_Setup_latest.exe"] = kInstaller;
    const struct {
        const char* name;
        QString url;
        QString sha256;
        // kDownloadUnverified is kept for a file that arrived complete but has the wrong checksum.
        // An error page is a plain failure, although its bytes would not match either.
        int outcome;
        QString text;
    } cases[] = {
        {"another file than announced", installerUrl(), sha256Hex("something else"), Updater::kDownloadUnverified,
         u("下载失败（安装包与校验值不符，已删除）")},
        {"an error page", server.url(QStringLiteral("/missing.exe")).toString(), sha256Hex(kInstaller),
         Updater::kDownloadFailed, u("下载失败")},
        {"no service", QStringLiteral("http://127.0.0.1:%1/x.exe").arg(LoopbackHttpServer::closedPort()),
         sha256Hex(kInstaller), Updater::kDownloadFailed, u("下载失败")},
        {"not a web address", QStringLiteral("file:///etc/hostname"), sha256Hex(kInstaller), Updater::kDownloadFailed,
         u("下载失败")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path in every case, so a file left by one case would be found by the check at
        // the end of the next.
        const QString destination = Updater::installerPath();
        QSignalSpy progress(&updater, &Updater::downloadProgress);
        QSignalSpy finished(&updater, &Updater::downloadFinished);
        updater.downloadAsync(c.url, c.sha256, destination);
        // A failure has no signal of its own: it is the last progress step, with a number below
        // kNoTotal. The test for an empty spy comes first because last() needs an element.
        ASSERT_TRUE(test::waitUntil([&] { return !progress.isEmpty() && progress.last().at(0).toInt() < Updater::kNoTotal; }));
        EXPECT_EQ(progress.last().at(0).toInt(), c.outcome);
        EXPECT_EQ(progress.last().at(1).toString(), c.text);
        EXPECT_EQ(finished.count(), 0);
        EXPECT_FALSE(QFileInfo::exists(destination)) << "nothing unverified is left to be opened";
    }
}

TEST_F(UpdaterTest, ADestinationThatCannotBeWrittenFailsAtOnce)
{
    QSignalSpy progress(&updater, &Updater::downloadProgress);
    updater.downloadAsync(installerUrl(), sha256Hex(kInstaller), temp.path() + QStringLiteral("/no/such/folder/x.exe"));
    // Read without waiting: both steps, the start and the failure, are emitted before
    // downloadAsync() returns. The destination is tried before the network, so the server sees no
    // request.
    ASSERT_EQ(progress.count(), 2);
    EXPECT_EQ(progress.last().at(0).toInt(), Updater::kDownloadFailed);
    EXPECT_EQ(progress.last().at(1).toString(), u("下载失败（无法写入临时文件）"));
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace aurel
