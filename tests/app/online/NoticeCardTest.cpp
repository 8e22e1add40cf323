/*
 * Feeds JSON notices to a NoticeCard inside a plain window and checks its texts, its buttons, its
 * place and the signal it sends on closing. The fixture builds the window and finds the card's
 * parts by name; a test then calls showNotice() and, where the place matters, moveToCorner(). One
 * card serves several notices in a row, so the tests also show that nothing of an earlier notice
 * stays behind.
 */
#include "app/online/NoticeCard.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace aurel {
namespace {

using test::u;

// Text that is not valid JSON would give an empty object here and no error, so a slip in a test's
// literal shows up only as missing fields.
QJsonObject notice(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// A card in a window of its own.
class NoticeCardTest : public ::testing::Test {
protected:
    // The 900 by 600 set here is what the expected position and the screenshot size are worked out
    // from. A failed ASSERT in SetUp() keeps the test body from running, so the tests use the
    // parts without checking them.
    void SetUp() override
    {
        window.resize(900, 600);
        window.setStyleSheet(QStringLiteral("background:#1a0a2e;"));
        window.show();
        tag = card->findChild<QLabel*>(QStringLiteral("noticeTag"));
        title = card->findChild<QLabel*>(QStringLiteral("noticeTitle"));
        body = card->findChild<QLabel*>(QStringLiteral("noticeBody"));
        details = card->findChild<QPushButton*>(QStringLiteral("noticeDetailsButton"));
        ok = card->findChild<QPushButton*>(QStringLiteral("noticeOkButton"));
        ASSERT_TRUE(tag && title && body && details && ok);
    }

    QWidget window;
    // Owned by the window through its parent, so it is not deleted here. It must stay declared
    // after the window, which has to exist when the card is built.
    NoticeCard* card = new NoticeCard(&window);
    QLabel* tag = nullptr;
    QLabel* title = nullptr;
    QLabel* body = nullptr;
    QPushButton* details = nullptr;
    QPushButton* ok = nullptr;
};

TEST_F(NoticeCardTest, ShowsTheNoticeAsPlainTextWithItsTagAndSaysWhichButtonClosedIt)
{
    EXPECT_FALSE(card->isVisible()) << "hidden until a notice comes";
    card->showNotice(notice(R"({"id":"n1","level":"important","title":"<b>服务</b>维护","body":"今晚 <i>22:00</i> 起","url":"https://example.org/n1"})"));
    card->moveToCorner();
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(tag->text(), u("重要"));
    EXPECT_EQ(title->text(), u("<b>服务</b>维护"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(card->property("url").toString(), QStringLiteral("https://example.org/n1"));
    // For example, a card of 360 by 160 would sit at (522, 324): 900 - 360 - 18 and 600 - 160 -
    // 116.
    EXPECT_EQ(card->pos(), QPoint(900 - card->width() - 18, 600 - card->height() - 116));

    QTemporaryDir temp;
    // Without the variable the picture goes to the temporary folder and disappears with it at the
    // end of the test.
    const QString shot = qEnvironmentVariable("AUREL_TEST_SHOT_DIR", temp.path()) + QStringLiteral("/notice_card.png");
    ASSERT_TRUE(window.grab().save(shot));
    QString why;
    EXPECT_TRUE(test::isRealScreenshot(shot, 900, 600, &why)) << why.toStdString();

    QSignalSpy dismissed(card, &NoticeCard::dismissed);
    details->click();
    EXPECT_FALSE(card->isVisible());
    // The same card takes a second notice after being closed. The signal must then carry n2, with
    // false for OK where the details button gave true.
    card->showNotice(notice(R"({"id":"n2","title":"t"})"));
    ok->click();
    ASSERT_EQ(dismissed.count(), 2);
    EXPECT_EQ(dismissed.at(0), QVariantList({QStringLiteral("n1"), true}));
    EXPECT_EQ(dismissed.at(1), QVariantList({QStringLiteral("n2"), false}));
}

TEST_F(NoticeCardTest, TheTagFollowsLevelThenKindExactly)
{
    // Level is looked at first, so "critical" wins over "ad". Case matters: "Critical" is no known
    // level and the kind decides, and "Ad" is no known kind, which leaves the general tag.
    const struct {
        const char* json;
        const char* tag;
    } cases[] = {
        {R"({"id":"a","level":"critical","kind":"ad"})", "紧急"},
        {R"({"id":"a","level":"important"})", "重要"},
        {R"({"id":"a","level":"Critical","kind":"ad"})", "推广"},
        {R"({"id":"a","kind":"ad"})", "推广"},
        {R"({"id":"a","kind":"Ad"})", "公告"},
        {R"({"id":"a"})", "公告"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        card->showNotice(notice(c.json));
        EXPECT_EQ(tag->text(), u(c.tag));
    }
}

TEST_F(NoticeCardTest, OnlyAWebLinkGetsItsButtonAndAnEmptyBodyIsHidden)
{
    // The script link needs the j delimiter because its text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early. The order matters as well:
    // the button and body shown by the first case must be hidden again by the second.
    const struct {
        const char* json;
        bool detailsShown;
        bool bodyShown;
    } cases[] = {
        {R"({"id":"a","title":"t","body":"b","url":"http://example.org/x"})", true, true},
        {R"({"id":"a","title":"t","url":"file:///etc/passwd"})", false, false},
        {R"j({"id":"a","title":"t","url":"javascript:alert(1)"})j", false, false},
        {R"({"id":"a","title":"t","body":"b"})", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        card->showNotice(notice(c.json));
        EXPECT_EQ(details->isVisible(), c.detailsShown);
        EXPECT_EQ(body->isVisible(), c.bodyShown);
    }
}

TEST_F(NoticeCardTest, InANarrowWindowTheCardKeepsTwelvePixelsFromTheEdges)
{
    // The plain corner sum would give x = 20 - 18 = 2 and a negative y, since 100 is less than
    // 116. Both are raised to 12.
    window.resize(card->width() + 20, 100);
    card->showNotice(notice(R"({"id":"a","title":"t"})"));
    card->moveToCorner();
    EXPECT_EQ(card->pos(), QPoint(12, 12));
}

} // namespace
} // namespace aurel
