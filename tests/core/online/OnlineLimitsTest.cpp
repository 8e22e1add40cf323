#include "core/online/CrashCapture.h"
#include "core/online/NoticeChannel.h"
#include "core/online/OnlineService.h"
#include "core/online/Updater.h"
#include "core/online/UsageReport.h"

#include "tests/support/EndlessAnswerServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

namespace aurel {
namespace {

using test::EndlessAnswerServer;
using test::kMiB;
using test::residentBytes;
using test::u;

// What a flood of answer may cost the program: its buffers, not the flood.
constexpr qint64 kAllowedGrowth = 48 * kMiB;
// Long enough for any bounded request to have given up, on a busy machine too.
constexpr int kGiveUpMs = 90000;

// A notice service that starts an event and never ends it, in the two ways a broken or
// hostile one can: one event that grows for ever, or data lines without the blank line.
TEST(OnlineLimits, ANoticeStreamThatNeverEndsAnEventIsCutOffAndOpenedAgainLater)
{
    const QByteArray longTitle = "{\"id\":\"x\",\"title\":\"" + QByteArray(65000, 'A') + "\"},";
    const struct {
        const char* what;
        QByteArray first, piece;
    } floods[] = {
        {"one event that never ends", "data: {\"notices\":[", longTitle},
        {"data lines without a blank line", "", "data: {\"notices\":[{\"id\":\"y\",\"title\":\"t\"}]}\n"},
    };
    for (const auto& flood : floods) {
        SCOPED_TRACE(flood.what);
        EndlessAnswerServer service({"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", flood.first,
                                     flood.piece});
        ASSERT_TRUE(service.http().listening());
        test::ScopedSetting address(online::kNoticeUrlKey, service.url(QStringLiteral("/stream")).toString());
        const qint64 before = residentBytes();
        {
            NoticeChannel channel(nullptr, 50);
            QSignalSpy offers(&channel, &NoticeChannel::noticesOffered);
            channel.start();
            ASSERT_TRUE(test::waitUntil([&] { return service.cutByClient() + service.exhausted() >= 1; }, kGiveUpMs));
            EXPECT_EQ(service.cutByClient(), 1) << "the player hangs up, long before the service stops";
            EXPECT_LT(service.bytesSent(), 64 * kMiB);
            EXPECT_LT(residentBytes() - before, kAllowedGrowth);
            EXPECT_EQ(offers.count(), 0) << "no notice was ever complete";
            // A stream given up counts as one that ended: it is opened again later.
            EXPECT_TRUE(test::waitUntil([&] { return service.requestCount() == 2; }, kGiveUpMs));
        }
    }
}

// An update service whose description never ends, and one that sends it one byte at a
// time: the check fails in both cases, and the button answers.
TEST(OnlineLimits, AnEndlessOrTricklingUpdateDescriptionFailsTheCheck)
{
    const struct {
        const char* what;
        bool trickle;
    } services[] = {
        {"a description that never ends", false},
        {"a description sent one byte at a time", true},
    };
    for (const auto& s : services) {
        SCOPED_TRACE(s.what);
        EndlessAnswerServer::Answer answer;
        answer.first = "{\"versionCode\":218,\"versionName\":\"9.9\",\"note\":\"";
        answer.piece = QByteArray(64 * 1024, 'A');
        answer.trickle = s.trickle;
        // The trickle would end by itself after 45 s; the check must give up first.
        EndlessAnswerServer service(answer, 512 * kMiB, 45000);
        ASSERT_TRUE(service.http().listening());
        test::ScopedSetting base(online::kUpdateBaseKey, service.url(QString()).toString());
        const qint64 before = residentBytes();
        Updater updater;
        QSignalSpy failed(&updater, &Updater::checkFailed);
        QSignalSpy available(&updater, &Updater::updateAvailable);
        updater.checkAsync();
        ASSERT_TRUE(test::waitUntil([&] { return failed.count() == 1; }, 30000)) << "the check never ended";
        EXPECT_EQ(failed.at(0).at(0).toString(), u("无法连接更新服务器（网络不可用或服务器未放文件）"));
        EXPECT_EQ(available.count(), 0);
        EXPECT_EQ(service.exhausted(), 0) << "the player gave up, not the service";
        EXPECT_LT(residentBytes() - before, kAllowedGrowth);
    }
}

// The usage report and the crash upload throw their answers away: an endless one is
// cut off without being held.
TEST(OnlineLimits, EndlessAnswersThatNobodyReadsAreCutOffUnread)
{
    QTemporaryDir localData;
    ASSERT_TRUE(localData.isValid());
    const test::ScopedEnv local("LOCALAPPDATA", QFile::encodeName(localData.path()).constData());
    const struct {
        const char* what;
        const char* baseKey;
        std::function<void()> send;
    } requests[] = {
        {"the usage report", online::kStatsBaseKey, [] { usage::heartbeatReport(); }},
        {"a crash record",
         online::kCrashBaseKey,
         [] {
             QDir().mkpath(QFileInfo(crash::pendingPath()).path());
             QFile pending(crash::pendingPath());
             ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
             pending.write("signal|11|00007F3A12345678\r\n");
             pending.close();
             crash::flushPending();
         }},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.what);
        EndlessAnswerServer::Answer answer;
        answer.piece = QByteArray(64 * 1024, 'B');
        EndlessAnswerServer service(answer);
        ASSERT_TRUE(service.http().listening());
        test::ScopedSetting base(r.baseKey, service.url(QString()).toString());
        const qint64 before = residentBytes();
        r.send();
        ASSERT_EQ(service.http().clientReplyCount(), 1) << "one request went out";
        ASSERT_TRUE(test::waitUntil([&] { return service.cutByClient() + service.exhausted() >= 1; }, kGiveUpMs));
        EXPECT_EQ(service.cutByClient(), 1);
        EXPECT_LT(service.bytesSent(), 64 * kMiB);
        EXPECT_LT(residentBytes() - before, kAllowedGrowth);
        EXPECT_TRUE(test::waitUntil([&] { return service.http().clientReplyCount() == 0; })) << "the reply is gone";
    }
}

} // namespace
} // namespace aurel
