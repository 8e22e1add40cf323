/*
 * Checks the anonymous device code and the usage report that carries it. The code is a hash of the
 * machine identifier, and reportUrl() joins it with the service's base address, or gives an
 * invalid address when there is nothing to send. heartbeatReport() takes both from the machine and
 * the settings and returns whether a request went out.
 */
#include "core/online/DeviceCode.h"
#include "core/online/OnlineService.h"
#include "core/online/UsageReport.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSetting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;

TEST(DeviceCode, IsAStableHashThatNeverCarriesTheMachineIdentifier)
{
    const QByteArray machineId = "3d1219c7c4c5404aaa1f6d2a48adfda4\n";
    const QString code = detail::deviceCodeFor(machineId);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(code).hasMatch()) << code.toStdString();
    EXPECT_EQ(detail::deviceCodeFor(machineId), code) << "the same on every run";
    // Trimmed before hashing, so an identifier read with or without its line feed gives the same
    // code.
    EXPECT_EQ(detail::deviceCodeFor(machineId.trimmed()), code) << "the file's line feed does not count";
    EXPECT_NE(detail::deviceCodeFor("3d1219c7c4c5404aaa1f6d2a48adfda5"), code);
    // Seven overlapping pieces of eight characters, starting at 0, 4 and so on up to 24; the bound
    // keeps the line feed at index 32 out. Any copied run of eleven characters or more would
    // contain one of them.
    for (int i = 0; i + 8 <= 32; i += 4)
        EXPECT_FALSE(code.contains(QString::fromLatin1(machineId.mid(i, 8)))) << "no piece of the identifier";
    // Nothing is left after trimming, and an empty code stands for "no identifier" instead of the
    // hash of nothing.
    EXPECT_TRUE(detail::deviceCodeFor(" \n").isEmpty());

    // This machine's own code is the one of its identifier file.
    QFile file(QStringLiteral("/etc/machine-id"));
    // A machine without this file skips the comparison.
    if (file.open(QIODevice::ReadOnly)) {
        EXPECT_EQ(deviceCode(), detail::deviceCodeFor(file.readAll()));
    }
}

TEST(UsageReport, AddressCarriesDeviceCodePlatformAndVersion)
{
    // Used as it stands: reportUrl() does not ask for the 64 digits of a real code, only that
    // there is one.
    const QString code = QStringLiteral("0123456789abcdef0123456789abcdef");
    const struct {
        const char* name;
        // Surrounding spaces and the trailing slash are dropped and a path prefix is kept, so
        // "/aurel/" leads to "/aurel/stats/api/stats" with no doubled slash.
        QString base;
        QString code;
        QString expected; // empty: nothing is sent
    } cases[] = {
        {"a host", QStringLiteral("https://stats.example.org"), code,
         QStringLiteral("https://stats.example.org/stats/api/stats?device=%1&platform=desktop&ver=2.1.7").arg(code)},
        {"a trailing slash and a path prefix", QStringLiteral(" http://127.0.0.1:8080/aurel/ "), code,
         QStringLiteral("http://127.0.0.1:8080/aurel/stats/api/stats?device=%1&platform=desktop&ver=2.1.7").arg(code)},
        {"no device code", QStringLiteral("https://stats.example.org"), QString(), QString()},
        {"no base", QString(), code, QString()},
        {"not a web address", QStringLiteral("file:///tmp"), code, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = usage::reportUrl(c.base, c.code);
        if (c.expected.isEmpty())
            EXPECT_FALSE(url.isValid()) << url.toString().toStdString();
        else
            EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.expected);
    }
}

TEST(UsageReport, GoesToTheStatisticsServiceOnceWhenItIsSet)
{
    LoopbackHttpServer server([](const HttpRequest&, QTcpSocket* socket) {
        LoopbackHttpServer::respond(socket, 200, "OK", "{}", "application/json");
    });
    ASSERT_TRUE(server.listening());
    // Without a code no report is sent, so there would be nothing to wait for.
    if (deviceCode().isEmpty())
        GTEST_SKIP() << "this machine has no machine identifier";

    EXPECT_FALSE(usage::heartbeatReport()) << "no statistics service is set";
    test::ScopedSetting base(online::kStatsBaseKey, server.url(QString()).toString());
    EXPECT_TRUE(usage::heartbeatReport());
    // The reply exists as soon as heartbeatReport() has returned true, so a count of 0 means that
    // it has finished and not that it has yet to start.
    ASSERT_TRUE(test::waitUntil([&] { return server.clientReplyCount() == 0; }))
        << "the answer is read and the reply goes";
    // One request for two calls: the first call, made before the setting, sent nothing.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target,
              "/stats/api/stats?device=" + deviceCode().toLatin1() + "&platform=desktop&ver=2.1.7");
}

} // namespace
} // namespace aurel
