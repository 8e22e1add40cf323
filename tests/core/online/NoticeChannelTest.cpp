/*
 * Runs a NoticeChannel against a loopback server that the test drives by hand, and checks what the
 * channel offers and when it opens a connection. The stream tests put the server's address into
 * the notice setting, start the channel and then wait on what the server has seen, since network
 * traffic only moves while the event loop runs. An error page ends the matter, while a stream that
 * was open and then closed is requested again.
 */
#include "core/net/Net.h"
#include "core/online/NoticeChannel.h"
#include "core/online/OnlineService.h"

#include "tests/support/EventStreamServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

namespace aurel {
namespace {

using test::u;

// A notice service on 127.0.0.1 whose stream the test writes.
class NoticeChannelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.http().listening()); }

    test::EventStreamServer service;
};

TEST_F(NoticeChannelTest, NoticesSplitInsideACharacterAcrossReceptionsArriveIntact)
{
    test::ScopedSetting address(online::kNoticeUrlKey, service.url(QStringLiteral("/notices/stream")).toString());
    NoticeChannel channel;
    QSignalSpy offers(&channel, &NoticeChannel::noticesOffered);
    channel.start();
    ASSERT_TRUE(test::waitUntil([&] { return service.streamIsOpen(); }));
    EXPECT_EQ(service.http().requests()[0].target, "/notices/stream") << "the stream's own address, nothing appended";

    const QByteArray event = u("data: {\"notices\":[{\"id\":\"n1\",\"title\":\"服务器维护通知\"}]}\n\n").toUtf8();
    // The title starts at byte 38 and its characters take three bytes each, so 维 begins at 47 and
    // the cut falls at 49: the first reception ends with two of its three bytes. Decoding each
    // reception on its own would spoil the character.
    const qsizetype cut = event.indexOf(u("维").toUtf8()) + 2;
    ASSERT_TRUE(service.send(event.left(cut)));
    EXPECT_EQ(offers.count(), 0);
    ASSERT_TRUE(service.send(event.mid(cut)));
    ASSERT_TRUE(test::waitUntil([&] { return offers.count() == 1; }));
    const QJsonArray notices = offers.at(0).at(0).toJsonArray();
    EXPECT_EQ(notices.at(0).toObject().value(QLatin1String("title")).toString(), u("服务器维护通知"));

    // The stream is still open, so this second start() must leave it alone and add no connection.
    channel.start();
    EXPECT_EQ(service.http().connectionCount(), 1) << "one stream at a time";
}

TEST_F(NoticeChannelTest, AnErrorPageOffersNothingAndIsNotTriedAgain)
{
    service.errorPage = true;
    test::ScopedSetting address(online::kNoticeUrlKey, service.url(QStringLiteral("/stream")).toString());
    NoticeChannel channel(nullptr, 0);
    QSignalSpy offers(&channel, &NoticeChannel::noticesOffered);
    channel.start();
    // The failed reply has to be gone first; only then does a reply seen below mean a second
    // attempt.
    ASSERT_TRUE(test::waitUntil([&] { return service.http().requests().size() == 1 && !service.clientReply(); }));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(offers.count(), 0);
    EXPECT_EQ(service.clientReply(), nullptr) << "no second request was started";
}

TEST_F(NoticeChannelTest, AStreamThatEndsIsOpenedAgain)
{
    test::ScopedSetting address(online::kNoticeUrlKey, service.url(QStringLiteral("/stream")).toString());
    NoticeChannel channel(nullptr, 0);
    channel.start();
    ASSERT_TRUE(test::waitUntil([&] { return service.streamIsOpen(); }));
    service.close();
    ASSERT_TRUE(test::waitUntil([&] { return service.http().requests().size() == 2; }));
}

TEST_F(NoticeChannelTest, OnlyAWebAddressIsOpened)
{
    for (const char* url : {"", "file:///tmp/notices", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        test::ScopedSetting address(online::kNoticeUrlKey, QString::fromLatin1(url));
        // Replies are children of the manager that made them, so a request would raise this count
        // at once, with no waiting. Replies left by earlier tests are why it is compared with a
        // number taken before.
        const qsizetype before = Net::mgr()->findChildren<QNetworkReply*>().size();
        NoticeChannel channel;
        channel.start();
        EXPECT_EQ(Net::mgr()->findChildren<QNetworkReply*>().size(), before);
    }
}

} // namespace
} // namespace aurel
