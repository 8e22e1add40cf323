/*
 * Checks how lyrics are found for a song: a local file first, then a cache folder, then a web
 * service when the cache has no fresh answer. Tests write songs named after their titles, point
 * the lyricsBase setting at a loopback service, call reload() and compare the panel, the cache
 * files and the requests received. The service can hold its answers back, which lets a test decide
 * when and in what order replies arrive. That no request was made is shown with sentinel(), a
 * lookup certain to reach the service, after which the counts can be read.
 */
#include "app/lyrics/LyricsLookup.h"
#include "app/services/lyrics/LyricsSource.h"
#include "app/lyrics/LyricsPanel.h"
#include "core/lyrics/OnlineLyrics.h"
#include "core/net/Net.h"
#include "platform/settings/Settings.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;

using test::u;

// The two hints mean different things. This one stands while nothing is known about the song;
// kNoLyrics is shown once the service has reported a miss, or when there is no song at all. Tests
// tell "not answered" from "answered: none" by them.
const QString kDefaultEmpty = u("这首歌暂时没有歌词（同目录放同名 .lrc 即可显示）");
const QString kNoLyrics = u("这首歌没有歌词（纯音乐或未收录）· 同目录放同名 .lrc 也能显示");
// In a raw string the \n stays as two characters, which JSON then decodes to a line break, so the
// cached file ends up with real lines.
const QByteArray kFound = R"({"found":true,"synced":"[00:01.00]online one\n[00:02.00]online two\n","plain":""})";
const QByteArray kMissing = R"({"found":false,"synced":"","plain":""})";
constexpr qint64 kDay = 86400;

// The title a request asked for.
QString askedTitle(const HttpRequest& request)
{
    // The query is taken still encoded and decoded only after it is split into items. An ampersand
    // in a title arrives as %26 and so does not end the item: title=A%2BB%20%26%20C gives "A+B &
    // C".
    return QUrlQuery(QUrl(QString::fromLatin1(request.target)).query(QUrl::FullyEncoded))
        .queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded);
}

// The panel and its lookup against a lyrics service on 127.0.0.1, with a data folder and
// settings of the test's own. The service answers every request at once with `status` and `body`,
// or, while `hold` is set, keeps it waiting in `held` until the test answers it.
class LyricsLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(server.listening());
        ASSERT_TRUE(QDir().mkpath(songsDir()));
        // Must come before the first reload(), since the service's port is known only now that it
        // is listening.
        setBase(server.url(QString()).toString());
        panel.resize(400, 300);
        panel.show();
        list = panel.findChild<QListWidget*>(QStringLiteral("lyricsList"));
        empty = panel.findChild<QLabel*>(QStringLiteral("lyricsEmpty"));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(empty, nullptr);
        // Only this test's service counts: replies of an earlier test may still end now.
        QObject::connect(Net::mgr(), &QNetworkAccessManager::finished, &watcher, [this](QNetworkReply* reply) {
            if (reply->url().port() == server.port())
                ++finishedReplies;
        });
    }

    static void setBase(const QString& base)
    {
        openSettings()->setValue(QStringLiteral("lyricsBase"), base);
    }

    QString songsDir() const { return root.path() + u("/songs"); }
    QString cacheDir() const { return root.path() + u("/data/lyrics"); }
    // A file the lookup names by its file name: no tags, no local lyrics.
    QString song(const QString& name, const QString& folder = QString()) const
    {
        // A folder makes it possible to have the same file name, and so the same title, at several
        // paths.
        const QString dir = folder.isEmpty() ? songsDir() : songsDir() + u("/") + folder;
        QDir().mkpath(dir);
        const QString path = dir + u("/") + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio");
        return path;
    }
    QString songWithLrc(const QString& name, const QByteArray& lrc) const
    {
        const QString path = song(name + u(".mp3"));
        QFile file(songsDir() + u("/") + name + u(".lrc"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lrc);
        return path;
    }
    QString cacheFile(const QString& title, const char* suffix) const
    {
        // The artist is empty because the files made by song() have no tags. A tagged song has
        // another key, and its test builds the path itself.
        return cacheDir() + u("/") + lyrics::lyricsCacheKey(title, QString()) + u(suffix);
    }
    // The age of cached lyrics is the file's modification time, which ageSeconds moves back. A
    // .none file carries its date as text, so a miss is aged through bytes instead and ageSeconds
    // stays 0.
    void writeCache(const QString& title, const char* suffix, const QByteArray& bytes, qint64 ageSeconds = 0) const
    {
        QDir().mkpath(cacheDir());
        QFile file(cacheFile(title, suffix));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.flush()); // before the time is set: a later write would move it
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads the same as an empty one; tests that care about
        // existence ask QFileInfo.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What the panel shows: its lines, or nothing while it shows its hint.
    QStringList shownLines() const
    {
        QStringList lines;
        if (list->isHidden())
            return lines;
        for (int row = 0; row < list->count(); ++row)
            lines << list->item(row)->text();
        return lines;
    }
    // An empty result means the hint is hidden.
    QString shownHint() const { return empty->isHidden() ? QString() : empty->text(); }

    // Replies of this test's service, once the lookup has handled them.
    bool waitForReplies(int count) const
    {
        return test::waitUntil([&] { return finishedReplies >= count; });
    }
    bool waitForRequests(size_t count) const
    {
        return test::waitUntil([&] { return server.requests().size() >= count; });
    }
    // Requests to this test's service still on their way, counted where they are made:
    // the network manager holds each reply it gives out. The lookup sends only from
    // reload(), so right after a reload this is every request it will send for it.
    int requestsInFlight() const
    {
        int n = 0;
        // Replies of earlier tests may still hang on the shared manager, hence the comparison of
        // ports.
        for (const QNetworkReply* reply : Net::mgr()->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
            n += reply->url().port() == server.port() && !reply->isFinished() ? 1 : 0;
        return n;
    }
    // Looks up a song that is surely asked for and waits until the service has seen
    // it: whatever the lookup would have asked before it has arrived by then.
    void sentinel()
    {
        const size_t before = server.requests().size();
        // The title carries the number of requests so far, so it is new each time and neither
        // cached nor in flight: after one request it is "sentinel 1". The sentinel also becomes
        // the current song, so the panel no longer shows the one under test.
        lookup.reload(song(u("sentinel %1.mp3").arg(before)));
        ASSERT_TRUE(waitForRequests(before + 1));
        // A stray request that came in first would satisfy the count above; the title check
        // catches it.
        ASSERT_EQ(askedTitle(server.requests().back()), u("sentinel %1").arg(before));
    }
    int requestsFor(const QString& title) const
    {
        int n = 0;
        for (const HttpRequest& request : server.requests())
            n += askedTitle(request) == title ? 1 : 0;
        return n;
    }
    // The index counts held sockets in order of arrival. It equals the index in requests() only if
    // hold was set before the first request. Entries are not removed after an answer, so each is
    // to be answered once.
    void answerHeld(size_t index, int status, const QByteArray& body)
    {
        ASSERT_LT(index, held.size());
        ASSERT_TRUE(held[index]);
        LoopbackHttpServer::respond(held[index], status, "X", body, "application/json");
    }

    // Members are built in this order and destroyed in reverse: root before the switch that uses
    // its path, hold, status, body and held before the server whose handler reads them, source and
    // panel before the lookup that works on them.
    QTemporaryDir root;
    test::ScopedSwitch data{"AUREL_DATA_DIR", (root.path() + u("/data")).toUtf8().constData()};
    test::PrivateSettingsFolder settings;
    int status = 200;
    QByteArray body = kFound;
    bool hold = false;
    // QPointer, because the sockets are not owned here: one that has been deleted reads as null,
    // which answerHeld() checks.
    std::vector<QPointer<QTcpSocket>> held;
    LoopbackHttpServer server{[this](const HttpRequest&, QTcpSocket* socket) {
        if (hold)
            held.emplace_back(socket);
        else
            LoopbackHttpServer::respond(socket, status, "X", body, "application/json");
    }};
    QObject watcher;
    int finishedReplies = 0;
    LyricsSource source;
    LyricsPanel panel;
    LyricsLookup lookup{source, &panel};
    QListWidget* list = nullptr;
    QLabel* empty = nullptr;
};

TEST_F(LyricsLookupTest, TheServiceIsAskedByTheSongsTagsAndFoundLyricsAreShownAndKept)
{
    const QString wav = root.path() + u("/tone.wav");
    ASSERT_TRUE(test::writeWav(wav.toStdString(), test::tone(440, 2.0, 44100, 1)));
    const QString tagged = songsDir() + u("/tagged.flac");
    // Both tags need cleaning before they are sent: the title loses its "_432Hz" and becomes "A+B
    // & C", and the artist loses the spaces around it. The 2.0 s tone gives duration=2 in the
    // request.
    ASSERT_TRUE(test::ffmpegConvert(wav.toStdString(), tagged.toStdString(),
                                    {"-metadata", "title=A+B & C_432Hz", "-metadata", "artist= 周杰伦 "}));

    hold = true;
    EXPECT_EQ(lookup.reload(tagged), QString()) << "no local lyrics to contribute";
    EXPECT_EQ(shownHint(), kDefaultEmpty) << "nothing known yet";
    ASSERT_TRUE(waitForRequests(1));
    const HttpRequest& request = server.requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/lyric?title=A%2BB%20%26%20C&artist=%E5%91%A8%E6%9D%B0%E4%BC%A6&duration=2")
        << "a form-decoding service reads the plus as a plus and the ampersand as part of the title";

    answerHeld(0, 200, kFound);
    ASSERT_TRUE(test::waitUntil([&] { return !shownLines().isEmpty(); }));
    EXPECT_EQ(shownLines(), QStringList({u("online one"), u("online two")}));
    // The key is built from the cleaned title and artist, the same values the service was asked
    // with.
    const QString kept = cacheDir() + u("/") + lyrics::lyricsCacheKey(u("A+B & C"), u("周杰伦")) + u(".lrc");
    EXPECT_EQ(readFile(kept), QByteArray("[00:01.00]online one\n[00:02.00]online two\n"));

    // Without tags the file name names the song; a base with a path keeps it.
    setBase(server.url(u("/api/")).toString());
    lookup.reload(song(u("晴天 - 432Hz.mp3")));
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_EQ(server.requests().back().target, "/api/lyric?title=%E6%99%B4%E5%A4%A9") << "no artist, no duration";
}

TEST_F(LyricsLookupTest, AMissIsShownAsNoLyricsAndRememberedForAWeek)
{
    body = kMissing;
    // Lyrics cached long ago are shown while the service is asked again.
    writeCache(u("Gone"), ".lrc", "[00:01.00]old words\n", 31 * kDay);
    lookup.reload(song(u("Gone.mp3")));
    EXPECT_EQ(shownLines(), QStringList{u("old words")});
    ASSERT_TRUE(test::waitUntil([&] { return shownHint() == kNoLyrics; }));
    EXPECT_FALSE(QFileInfo::exists(cacheFile(u("Gone"), ".lrc"))) << "the service has none any more";
    const QDateTime missed =
        QDateTime::fromString(QString::fromUtf8(readFile(cacheFile(u("Gone"), ".none"))), Qt::ISODate);
    ASSERT_TRUE(missed.isValid());
    // The ISO text holds whole seconds and some time has passed since it was written, so the date
    // is compared with a tolerance.
    EXPECT_LE(std::abs(missed.secsTo(QDateTime::currentDateTime())), 60);

    // Moves the panel to another song, so the hint checked next is the result of a new lookup and
    // not a leftover.
    sentinel();
    // The same title from another folder: the miss is remembered by title and artist, not by path.
    lookup.reload(song(u("Gone.mp3"), u("elsewhere")));
    EXPECT_EQ(shownHint(), kNoLyrics) << "the remembered miss answers";
    sentinel();
    EXPECT_EQ(requestsFor(u("Gone")), 1);
}

TEST_F(LyricsLookupTest, AnErrorStatusIsNoAnswerAndTheNextSongChangeAsksAgain)
{
    const struct {
        int status;
        QByteArray body;
    } cases[] = {
        {503, "<html>Service Unavailable</html>"},
        {500, R"({"error":"database down"})"},
        {200, "<html>please log in</html>"},
    };
    int asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        status = c.status;
        body = c.body;
        // The same title in each round. If a failure were remembered, the next reload would send
        // nothing and the wait for one more reply would run out.
        lookup.reload(song(u("Flaky.mp3")));
        ++asked;
        ASSERT_TRUE(waitForReplies(asked));
        EXPECT_EQ(requestsFor(u("Flaky")), asked);
        EXPECT_FALSE(QFileInfo::exists(cacheFile(u("Flaky"), ".lrc")));
        EXPECT_FALSE(QFileInfo::exists(cacheFile(u("Flaky"), ".none"))) << "an error is not a miss";
        EXPECT_EQ(shownHint(), kDefaultEmpty) << "no claim that the song has no lyrics";
    }
}

TEST_F(LyricsLookupTest, AReplyForASongNoLongerCurrentOnlyFillsTheCache)
{
    const QString local = songWithLrc(u("local"), "[00:01.00]local one\n[00:03.00]local two\n");
    lookup.reload(local);
    panel.setPosition(3.5);
    ASSERT_EQ(shownLines(), QStringList({u("local one"), u("local two")}));

    hold = true;
    const QString slow = song(u("Slow.mp3"));
    lookup.reload(slow);
    EXPECT_EQ(shownHint(), kDefaultEmpty) << "the previous song's lyrics are gone at once";
    EXPECT_TRUE(shownLines().isEmpty());
    ASSERT_TRUE(waitForRequests(1));

    lookup.reload(local);
    ASSERT_EQ(shownLines(), QStringList({u("local one"), u("local two")}));
    // Read before the held answer is released, so that the wait below is for this very reply and
    // not for an earlier one.
    const int handled = finishedReplies;
    answerHeld(0, 200, kFound);
    // The answer handled, and whatever its handling posted run.
    ASSERT_TRUE(waitForReplies(handled + 1));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_TRUE(QFileInfo::exists(cacheFile(u("Slow"), ".lrc")));
    EXPECT_EQ(shownLines(), QStringList({u("local one"), u("local two")})) << "the panel stays with the song that plays";

    // Compared without waiting, so the lines can only come from the file that the late reply
    // wrote.
    lookup.reload(slow);
    EXPECT_EQ(shownLines(), QStringList({u("online one"), u("online two")})) << "the cache answers at once";
    hold = false;
    sentinel();
    // One request in all: the reload after the late reply found a fresh cache and did not ask
    // again.
    EXPECT_EQ(requestsFor(u("Slow")), 1);
}

TEST_F(LyricsLookupTest, OneRequestPerSongIsInFlightAndItsAnswerServesEveryCopy)
{
    hold = true;
    lookup.reload(song(u("Same.mp3"), u("a")));
    lookup.reload(song(u("Same.mp3"), u("b"))); // the same title and artist
    lookup.reload(song(u("Other.mp3")));
    lookup.reload(song(u("Same.mp3"), u("c")));
    EXPECT_EQ(requestsInFlight(), 2) << "one request per title and artist";
    ASSERT_TRUE(waitForRequests(2));
    // waitForRequests() is content with more than it was asked for, so the exact number is checked
    // separately.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(requestsFor(u("Same")), 1);
    EXPECT_EQ(requestsFor(u("Other")), 1);
    EXPECT_EQ(shownHint(), kDefaultEmpty);

    // The first request's answer is the answer for the copy that plays now.
    const size_t same = askedTitle(server.requests()[0]) == u("Same") ? 0 : 1;
    answerHeld(same, 200, kFound);
    ASSERT_TRUE(test::waitUntil([&] { return !shownLines().isEmpty(); }));
    EXPECT_EQ(shownLines(), QStringList({u("online one"), u("online two")}));
    const int handled = finishedReplies;
    // The miss belongs to a song that is no longer current: it must leave a .none file and not
    // touch the lines shown.
    answerHeld(1 - same, 200, kMissing);
    ASSERT_TRUE(waitForReplies(handled + 1));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_TRUE(QFileInfo::exists(cacheFile(u("Other"), ".none")));
    EXPECT_EQ(shownLines(), QStringList({u("online one"), u("online two")}));

    // Answered: the next lookup of the song is asked anew only once the cache is old.
    hold = false;
    // With the file gone nothing is cached, so a second request shows that the answered one no
    // longer counts as in flight.
    QFile::remove(cacheFile(u("Same"), ".lrc"));
    lookup.reload(song(u("Same.mp3"), u("d")));
    ASSERT_TRUE(test::waitUntil([&] { return requestsFor(u("Same")) == 2; }));
}

TEST_F(LyricsLookupTest, CachedAnswersSpareTheServiceUntilTheyAreOld)
{
    const struct {
        const char* title;
        const char* suffix;
        qint64 age;
        bool asks;
        // Old lyrics are still shown while the service is asked, but an old miss is not: the panel
        // falls back to the default hint.
        QStringList first; // shown at once
        QString firstHint;
    } cases[] = {
        {"lyrics 30 days old", ".lrc", 30 * kDay + 3600, false, {u("cached")}, {}},
        {"lyrics 31 days old", ".lrc", 31 * kDay, true, {u("cached")}, {}},
        {"a miss 6 days 23 hours old", ".none", 7 * kDay - 3600, false, {}, kNoLyrics},
        {"a miss 7 days old", ".none", 7 * kDay, true, {}, kDefaultEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = u(c.title);
        // Wrapped in a QByteArray to compare the text; two plain char pointers would be compared
        // by address.
        if (QByteArray(c.suffix) == ".lrc")
            writeCache(title, c.suffix, "[00:01.00]cached\n", c.age);
        else
            writeCache(title, c.suffix, QDateTime::currentDateTime().addSecs(-c.age).toString(Qt::ISODate).toUtf8());
        lookup.reload(song(title + u(".mp3")));
        // Checked right after reload(), before the event loop can deliver a reply, so this is the
        // cache's answer alone.
        EXPECT_EQ(shownLines(), c.first);
        EXPECT_EQ(shownHint(), c.firstHint);
        if (c.asks) {
            ASSERT_TRUE(test::waitUntil([&] { return shownLines() == QStringList({u("online one"), u("online two")}); }))
                << "the fresh answer replaces the old one";
        } else {
            // Only the cases without a request need this; in the others the fresh lines prove that
            // the service was asked.
            sentinel();
        }
        EXPECT_EQ(requestsFor(title), c.asks ? 1 : 0);
    }
}

TEST_F(LyricsLookupTest, LocalLyricsComeFirstAndAreHandedOnAsLrcText)
{
    const QString timed = songWithLrc(u("timed"), "[00:01.00]one\n[03:05.20]two\n");
    EXPECT_EQ(lookup.reload(timed), u("[00:01.00]one\n[03:05.20]two\n"));
    EXPECT_EQ(shownLines(), QStringList({u("one"), u("two")}));
    const QString fromZero = songWithLrc(u("zero"), "[00:00.00]intro\n[00:04.00]verse\n");
    // The expected text has no time tags, although the second line is at 4 s. The song before it,
    // whose first line is at 1 s, keeps its tags.
    EXPECT_EQ(lookup.reload(fromZero), u("intro\nverse\n"));
    EXPECT_EQ(lookup.reload(QString()), QString());
    EXPECT_EQ(shownHint(), kNoLyrics) << "no song";
    sentinel();
    EXPECT_EQ(server.requests().size(), 1u) << "only the sentinel was looked up";
}

TEST_F(LyricsLookupTest, WithoutAServiceOnlyTheCacheAnswers)
{
    setBase(QString());
    lookup.reload(song(u("Nowhere.mp3")));
    EXPECT_EQ(shownHint(), kDefaultEmpty) << "nobody was asked, so nothing is claimed";
    // Forty days is past the age at which the service would be asked again; with no service to
    // ask, the old lyrics still stand.
    writeCache(u("Known"), ".lrc", "[00:01.00]cached\n", 40 * kDay);
    lookup.reload(song(u("Known.mp3")));
    EXPECT_EQ(shownLines(), QStringList{u("cached")});
    // The sentinel needs a service to reach. Its request being the only one shows that neither
    // earlier lookup left one waiting for a base.
    setBase(server.url(QString()).toString());
    sentinel();
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
} // namespace aurel
