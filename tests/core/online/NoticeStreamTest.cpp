/*
 * Checks the parts of notice handling that need no network: NoticeStream, which turns received
 * bytes into offers, and the functions that choose a notice and remember those already seen.
 * feed() takes the bytes in whatever pieces they arrive, returns the offers that a piece completes
 * and holds the unfinished rest for the next call. The list of seen notices lives in the settings
 * and outlasts a test, so its test clears it first.
 */
#include "core/online/NoticeStream.h"
#include "core/online/SeenNotices.h"

#include "platform/settings/Settings.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace aurel {
namespace {

using test::u;

QJsonArray notices(const char* json)
{
    // Text that does not parse, or is not an array, gives an empty array here and no error.
    return QJsonDocument::fromJson(json).array();
}

// Flattens the offers into one list of titles. An empty offer leaves no trace in it, so a test
// about the number of offers looks at the result of feed() itself.
QStringList titles(const QList<QJsonArray>& offers)
{
    QStringList out;
    for (const QJsonArray& offer : offers)
        for (const QJsonValue& notice : offer)
            out << notice.toObject().value(QLatin1String("title")).toString();
    return out;
}

TEST(NoticeStream, ACharacterCutBetweenTwoReceptionsArrivesIntact)
{
    const QByteArray event = u("data: {\"notices\":[{\"id\":\"n1\",\"title\":\"新版本发布\"}]}\n\n").toUtf8();
    // Cut inside the three bytes of "版".
    const qsizetype cut = event.indexOf(u("版").toUtf8()) + 1;
    NoticeStream stream;
    EXPECT_TRUE(stream.feed(event.left(cut)).isEmpty()) << "an event waits for its blank line";
    EXPECT_EQ(titles(stream.feed(event.mid(cut))), QStringList({u("新版本发布")}));
}

TEST(NoticeStream, EventsAreFramedByABlankLineAndReadLineByLine)
{
    const struct {
        const char* name;
        // Fed one after the other to the same stream. An event ends at two line feeds in a row,
        // counted over the joined bytes: "}\n" followed by "\n" ends one, "\r\n\r\n" does not.
        // Spaces and a carriage return around a line are dropped.
        QList<QByteArray> receptions;
        QStringList expected;
    } cases[] = {
        {"two events in one reception, in order",
         {"data: {\"notices\":[{\"title\":\"a\"}]}\n\ndata:{\"notices\":[{\"title\":\"b\"}]}\n\n"}, {"a", "b"}},
        {"an event split over receptions at its blank line",
         {"data: {\"notices\":[{\"title\":\"a\"}]}\n", "\n"}, {"a"}},
        {"other fields and comments around the data line",
         {"event: notice\n: keep-alive\nid: 7\n  data: {\"notices\":[{\"title\":\"a\"}]}  \r\n\n"}, {"a"}},
        {"data that is not a JSON object is ignored",
         {"data: [1,2]\ndata: nonsense\ndata: {\"other\":1}\n\n"}, {}},
        {"lines ended by CR LF pairs never end an event", {"data: {\"notices\":[{\"title\":\"a\"}]}\r\n\r\n"}, {}},
        {"an event without its blank line stays pending", {"data: {\"notices\":[{\"title\":\"a\"}]}\n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeStream stream;
        QList<QJsonArray> offers;
        for (const QByteArray& bytes : c.receptions)
            offers += stream.feed(bytes);
        EXPECT_EQ(titles(offers), c.expected);
    }
}

TEST(NoticeStream, NoticesThatAreNotAnArrayAreAnEmptyOffer)
{
    NoticeStream stream;
    // A "notices" value of the wrong type still makes an offer, with nothing in it.
    const QList<QJsonArray> offers = stream.feed("data: {\"notices\":{\"id\":\"x\"}}\n\n");
    ASSERT_EQ(offers.size(), 1);
    EXPECT_TRUE(offers[0].isEmpty());
}

TEST(NoticeStream, AnOverlongEventIsDroppedWholeAndTheStreamGoesOn)
{
    NoticeStream stream;
    // The opening is 28 bytes long, so this reception is 28 bytes over the limit and has no blank
    // line in it.
    const QByteArray huge = "data: {\"notices\":[{\"title\":\"" + QByteArray(NoticeStream::kMaxEventBytes, 'x');
    EXPECT_TRUE(stream.feed(huge).isEmpty());
    // This closes the JSON and its line, but not the event. The stream has to remember that it is
    // dropping until the blank line that follows.
    EXPECT_TRUE(stream.feed("xxx\"}]}\n").isEmpty());
    EXPECT_TRUE(stream.feed("\n").isEmpty()) << "the rest of the dropped event is not read as one";
    EXPECT_EQ(titles(stream.feed("data: {\"notices\":[{\"title\":\"after\"}]}\n\n")), QStringList({"after"}));
}

TEST(SeenNotices, TheFirstNoticeNotSeenOrAllowedAgainIsChosen)
{
    // A notice counts as shown once unless "once" is false. When nothing qualifies, the answer has
    // no "id".
    const struct {
        const char* name;
        const char* offered;
        QStringList seen;
        QString chosen; // empty: none
    } cases[] = {
        {"a seen, b not", R"([{"id":"a"},{"id":"b"}])", {"a"}, "b"},
        {"shown again when not once", R"([{"id":"a","once":false}])", {"a"}, "a"},
        {"identifiers are compared exactly", R"([{"id":"A"}])", {"a"}, "A"},
        {"no identifier, or not an object, is skipped", R"([{"title":"t"},{"id":""},7,{"id":"c"}])", {}, "c"},
        {"all seen", R"([{"id":"a"},{"id":"b","once":true}])", {"a", "b"}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before "::" the compiler ignores functions, so the first `notices` is not the helper
        // above; the second one is.
        EXPECT_EQ(notices::pickNotice(notices(c.offered), c.seen).value(QLatin1String("id")).toString(), c.chosen);
    }
}

TEST(SeenNotices, KeepTheNewestEightyWithoutRepeats)
{
    openSettings()->remove(QStringLiteral("seen_notices"));
    for (int i = 1; i <= 81; ++i)
        notices::rememberNotice(QStringLiteral("n%1").arg(i));
    // n1 to n81 have left n2 to n81, which is eighty. A repeat or an empty identifier that took a
    // place would push n2 out as well.
    notices::rememberNotice(QStringLiteral("n81"));
    notices::rememberNotice(QString());
    const QStringList seen = notices::seenNotices();
    ASSERT_EQ(seen.size(), notices::kMaxSeen);
    EXPECT_EQ(seen.first(), QStringLiteral("n2")) << "the 81st pushed the oldest out";
    EXPECT_EQ(seen.last(), QStringLiteral("n81"));
}

} // namespace
} // namespace aurel
