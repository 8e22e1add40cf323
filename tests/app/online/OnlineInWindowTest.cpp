/*
 * Runs the program's window against servers on the loopback address and checks what it sends by
 * itself after start, and how it reacts to updates and notices. A test first writes the service's
 * address into the settings, then opens the window, then waits for a request, a signal or a
 * changed widget. The fixture's own server answers the usage report and the update check, while
 * the notice tests bring an event stream server of their own. URLs the program wants to open are
 * collected by a recorder. Checks that something did not happen are made after a later event has
 * been seen.
 */
#include "app/MainWindow.h"
#include "app/online/NoticeCard.h"
#include "core/online/DeviceCode.h"
#include "core/online/OnlineService.h"
#include "core/online/SeenNotices.h"
#include "core/online/Updater.h"
#include "platform/settings/Settings.h"

#include "tests/app/online/UrlRecorder.h"
#include "tests/support/WindowUnderTest.h"
#include "tests/support/EventStreamServer.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;

using test::u;

// Builds one server-sent event: a data line closed by an empty line, which is what completes the
// event for the receiver. The JSON must stay on one line, since a line break inside it would end
// the data line.
QByteArray event(const QString& noticesJson)
{
    return (QStringLiteral("data: {\"notices\":") + noticesJson + QStringLiteral("}\n\n")).toUtf8();
}

// The program's window (without the single-instance guard) against services on
// 127.0.0.1; the settings start empty.
class OnlineInWindowTest : public ::testing::Test {
protected:
    // Cleared before the test as well as after it, so values left by a run that was cut short do
    // not reach this one.
    void SetUp() override
    {
        openSettings()->clear();
        ASSERT_TRUE(server.listening());
    }
    void TearDown() override { openSettings()->clear(); }

    // Service settings belong before this call, because the window starts its report and its
    // update check on timers of its own. The caller owns the window, and dropping the pointer ends
    // that run.
    std::unique_ptr<test::WindowUnderTest> openWindow()
    {
        auto window = std::make_unique<test::WindowUnderTest>();
        window->show();
        return window;
    }

    // Declared before the server, whose handler reads it through this object; members are
    // destroyed in reverse order, so the server goes first.
    QByteArray description = R"({"versionCode":218,"versionName":"2.2.0","note":"n","url":"https://example.org/s.exe",)"
                             R"("sha256":"0000000000000000000000000000000000000000000000000000000000000000"})";
    // Other paths get an empty JSON object with status 200, so the usage report succeeds too, and
    // its request is still found in requests().
    LoopbackHttpServer server{[this](const HttpRequest& request, QTcpSocket* socket) {
        if (request.target == "/update/version_desktop.json")
            LoopbackHttpServer::respond(socket, 200, "OK", description, "application/json");
        else
            LoopbackHttpServer::respond(socket, 200, "OK", "{}", "application/json");
    }};
};

TEST_F(OnlineInWindowTest, TheUsageReportGoesOutOnceWithTheDeviceCodeSoonAfterStart)
{
    // The expected request contains the code, so without one there is nothing to compare with.
    if (deviceCode().isEmpty())
        GTEST_SKIP() << "this machine has no machine identifier";
    test::ScopedSetting stats(online::kStatsBaseKey, server.url(QStringLiteral("/")).toString());
    const auto window = openWindow();
    // Serves as a clock: with no update service set, the check at 4 s ends in checkFailed, well
    // after the report was due at 0.8 s. Were a second report sent in between, the count below
    // would be 2.
    QSignalSpy laterCheck(&window->application().updater(), &Updater::checkFailed);
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests().empty(); }));
    EXPECT_EQ(server.requests()[0].target,
              "/stats/api/stats?device=" + deviceCode().toLatin1() + "&platform=desktop&ver=2.1.7");
    // The silent update check at 4 s (no update service set) comes after the report.
    ASSERT_TRUE(test::waitUntil([&] { return laterCheck.count() == 1; }));
    EXPECT_EQ(server.requests().size(), 1u) << "one report per run";
}

TEST_F(OnlineInWindowTest, NothingIsSentWhileNoServiceIsSet)
{
    // The fixture's server is listening, but no setting names it, so it should not see a single
    // connection.
    const auto window = openWindow();
    auto* webButton = window->findChild<QPushButton*>(QStringLiteral("webButton"));
    auto* updateButton = window->findChild<QPushButton*>(QStringLiteral("updateButton"));
    ASSERT_TRUE(webButton && updateButton);
    EXPECT_FALSE(webButton->isEnabled()) << "there is no site to open";
    EXPECT_TRUE(updateButton->isEnabled());
    // The usage report is due at 0.8 s and the silent update check at 4 s: neither
    // finds a service, and the silent check says nothing.
    QSignalSpy silentCheck(&window->application().updater(), &Updater::checkFailed);
    ASSERT_TRUE(test::waitUntil([&] { return silentCheck.count() == 1; }));
    // Lets work that was queued behind the signal run first. A dialog or a new button text would
    // have appeared by then, which gives the checks below their meaning.
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(updateButton->text(), u("🔄 更新"));
}

TEST_F(OnlineInWindowTest, TheWebButtonOpensTheSitesRootEachTime)
{
    test::ScopedSetting web(online::kWebBaseKey, QStringLiteral("https://aurel.example.org/app/"));
    // Only https is recorded here. The two clicks must give two entries: a repeated click is not
    // swallowed.
    test::UrlRecorder desktop({QStringLiteral("https")});
    const auto window = openWindow();
    auto* webButton = window->findChild<QPushButton*>(QStringLiteral("webButton"));
    ASSERT_NE(webButton, nullptr);
    ASSERT_TRUE(webButton->isEnabled());
    webButton->click();
    webButton->click();
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[0], QUrl(QStringLiteral("https://aurel.example.org/app/")));
}

TEST_F(OnlineInWindowTest, TheSilentCheckAtStartOnlyMarksTheButtonAndAClickAsks)
{
    test::ScopedSetting update(online::kUpdateBaseKey, server.url(QString()).toString());
    const auto window = openWindow();
    auto* updateButton = window->findChild<QPushButton*>(QStringLiteral("updateButton"));
    ASSERT_NE(updateButton, nullptr);
    // The check itself starts only after 4 s, hence the longer limit of 15 s.
    ASSERT_TRUE(test::waitUntil([&] { return updateButton->text() == u("🔄 发现新版 2.2.0"); }, 15000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a silent check asks nothing";

    QString question;
    // Must be in place before the click, because the question is modal and has been answered by
    // the time click() returns. A modal that is no message box is closed and noted as "?", so the
    // test fails on the title and does not hang.
    test::ModalAnswerer answerer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        question = box ? box->windowTitle() : QStringLiteral("?");
        if (box)
            box->button(QMessageBox::No)->click();
        else
            modal->close();
    });
    updateButton->click();
    ASSERT_TRUE(answerer.answered());
    EXPECT_EQ(question, u("发现新版本"));
}

TEST_F(OnlineInWindowTest, ANoticeIsShownIntactAndOnceAndOnlyItsWebLinkOpens)
{
    test::EventStreamServer notices;
    test::ScopedSetting channel(online::kNoticeUrlKey, notices.url(QStringLiteral("/notices")).toString());
    // The file scheme is recorded too, so that an attempt to open a file link would be seen and
    // not just fail to reach a web browser.
    test::UrlRecorder desktop({QStringLiteral("file"), QStringLiteral("http")});
    const auto window = openWindow();
    auto* card = window->findChild<NoticeCard*>();
    ASSERT_NE(card, nullptr);
    auto* title = card->findChild<QLabel*>(QStringLiteral("noticeTitle"));
    auto* details = card->findChild<QPushButton*>(QStringLiteral("noticeDetailsButton"));
    auto* ok = card->findChild<QPushButton*>(QStringLiteral("noticeOkButton"));
    ASSERT_TRUE(title && details && ok);
    // Events can be sent only once the program has connected, so each notice test waits for the
    // stream first.
    ASSERT_TRUE(test::waitUntil([&] { return notices.streamIsOpen(); }));

    // The first notice arrives in two receptions, cut inside "维".
    const QByteArray first = event(u(R"([{"id":"n1","title":"今晚服务器维护","body":"约一小时"}])"));
    // The character takes three bytes in UTF-8; adding 1 leaves its first byte in one piece and
    // the other two in the next. Decoding each piece by itself would spoil the title, so this
    // shows that bytes are joined before they become text.
    const qsizetype cut = first.indexOf(u("维").toUtf8()) + 1;
    ASSERT_TRUE(notices.send(first.left(cut)));
    EXPECT_FALSE(card->isVisible());
    ASSERT_TRUE(notices.send(first.mid(cut)));
    ASSERT_TRUE(test::waitUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(title->text(), u("今晚服务器维护"));
    ok->click();
    EXPECT_FALSE(card->isVisible());
    // Closing the card with OK is enough to put the id among the seen ones; that list is what
    // makes the next offer of n1 pass by.
    EXPECT_EQ(notices::seenNotices(), QStringList({QStringLiteral("n1")}));

    // Offered again, n1 is passed over; n2, offered after it, shows: n1 did not.
    ASSERT_TRUE(notices.send(event(QStringLiteral(R"([{"id":"n1","title":"again"}])"))
                             + event(QStringLiteral(R"([{"id":"n2","title":"file","url":"file:///etc/passwd"}])"))));
    ASSERT_TRUE(test::waitUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(title->text(), QStringLiteral("file"));
    EXPECT_FALSE(details->isVisible());
    // click() works on a hidden button as long as it is enabled, so this reaches the handler
    // itself. It also closes the card, which the wait for n3 relies on.
    details->click(); // even asked for, a file link is not opened
    EXPECT_TRUE(desktop.opened.empty());

    ASSERT_TRUE(notices.send(event(QStringLiteral(R"([{"id":"n3","title":"web","url":"http://example.org/n3"}])"))));
    ASSERT_TRUE(test::waitUntil([&] { return card->isVisible(); }));
    details->click();
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0], QUrl(QStringLiteral("http://example.org/n3")));
    // Each closed notice is listed once, in the order shown, whether OK or the details button
    // closed it.
    EXPECT_EQ(notices::seenNotices(), QStringList({QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3")}));
}

} // namespace
} // namespace aurel

namespace aurel {
namespace {

// The card's place is the window's bottom-right corner: 18 px from the right edge and
// 116 px from the bottom, before and after the window changes its size.
QPoint cornerOf(const QWidget& window, const QWidget& card)
{
    // With a card of 360 by 160 in a window of 1400 by 900 this gives (1022, 624).
    return {window.width() - card.width() - 18, window.height() - card.height() - 116};
}

TEST_F(OnlineInWindowTest, TheNoticeCardFollowsTheWindowsCornerWhenTheWindowIsResized)
{
    test::EventStreamServer notices;
    test::ScopedSetting channel(online::kNoticeUrlKey, notices.url(QStringLiteral("/notices")).toString());
    const auto window = openWindow();
    // The window is given time to reach the screen first, so that its size has settled before the
    // first position is compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* card = window->findChild<NoticeCard*>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return notices.streamIsOpen(); }));
    ASSERT_TRUE(notices.send(event(QStringLiteral(R"([{"id":"n1","title":"t","body":"b"}])"))));
    ASSERT_TRUE(test::waitUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(card->pos(), cornerOf(*window, *card));

    // One larger and one smaller size, so the card has to follow the corner outwards and back
    // inwards.
    for (const QSize size : {QSize(1400, 900), QSize(1250, 780)}) {
        window->resize(size);
        ASSERT_TRUE(test::waitUntil([&] { return window->size() == size; })) << size.width();
        // Read as soon as the size fits, without a further wait: the card has to move along with
        // the resize and not some time later.
        EXPECT_EQ(card->pos(), cornerOf(*window, *card)) << "at " << size.width() << "x" << size.height();
    }
}

} // namespace
} // namespace aurel
