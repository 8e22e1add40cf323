/*
 * Drives a LyricsContributor end to end against a loopback HTTP server: a test offers a song file
 * with its lyrics, then looks at which requests arrived, which settings and marker files changed,
 * and what the status signal said. An offer that passes the local checks sends a GET probe, and
 * only a "not found" answer leads on to the POST with the lyrics, with a question to the user in
 * between if none was answered before. The fixture's fields steer the server's answers while a
 * test runs. Since much of what is tested is that nothing was sent, tests call flush() before they
 * check that a count has not moved.
 */
#include "app/lyrics/LyricsContributor.h"
#include "app/services/lyrics/LyricsOffers.h"
#include "core/lyrics/OnlineLyrics.h"
#include "core/net/Net.h"
#include "core/online/DeviceCode.h"
#include "platform/settings/Settings.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PopupScript.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;
using test::PopupScript;

using test::u;

// Well over the ten-character minimum, so a test that offers this text is never stopped by its
// length.
const QString kLrc = u("[00:01.00]故事的小黄花\n[00:04.00]从出生那年就飘着\n");
// The probe answer that lets an offer go on to the upload. It is the fixture's default, so a test
// has to change probeBody to see an offer end at the probe.
const QByteArray kMissing = R"({"probe":true,"found":false})";

// What the message box showed, copied out while it was open, because the box may be gone by the
// time the test compares the texts.
struct Question {
    QString title;
    QString text;
    QString informative;
    QStringList buttons;
    bool questionIcon = false;
};

// Answers the first-time question with the button of that text, after noting what it
// says and, when given, running `meanwhile` while it is open.
PopupScript::Step answer(const QString& button, Question* seen = nullptr, std::function<void()> meanwhile = {})
{
    // The step captures the `seen` pointer and the callback, not the data behind them, so the
    // Question and whatever `meanwhile` refers to must outlive the script that runs the step.
    return [button, seen, meanwhile](QWidget* popup) {
        auto* box = qobject_cast<QMessageBox*>(popup);
        ASSERT_NE(box, nullptr) << "the first-time question";
        if (seen) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->informative = box->informativeText();
            seen->questionIcon = box->icon() == QMessageBox::Question;
            for (QAbstractButton* b : box->buttons())
                seen->buttons << b->text();
        }
        // Runs before any button is clicked, so the callback sees the state in which the user has
        // not answered yet. It may spin the event loop, as flush() does, with the box still open.
        if (meanwhile)
            meanwhile();
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                // Leaves at once, because the click answers the box and its buttons should not be
                // touched afterwards.
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
        // Closes the box even though the step has failed; otherwise it would stay open and the
        // code waiting for an answer would not get one.
        box->reject();
    };
}

// The contribution of a host window against a lyrics service on 127.0.0.1, with data
// and settings of the test's own. Probes are answered with `probeBody`; uploads with
// `uploadStatus` and `uploadBody`, or kept waiting while `holdUploads` is set.
class LyricsContributorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(server.listening());
        ASSERT_TRUE(QDir().mkpath(root.path() + u("/songs")));
        const auto settings = openSettings();
        settings->setValue(u("lyricsBase"), server.url(QString()).toString());
        // Marks the first-time question as already answered, so an offer goes straight from probe
        // to upload. The tests about the question set this back to 0 before they offer anything.
        settings->setValue(u("lyricContribAsked"), 1);
        host.show();
        // Only this test's service counts. The manager's signal comes before the
        // contributor's handler of the same reply, and both run before the event loop
        // takes over again.
        QObject::connect(Net::mgr(), &QNetworkAccessManager::finished, &watcher, [this](QNetworkReply* reply) {
            if (reply->url().port() == server.port())
                ++handled;
        });
    }
    void TearDown() override
    {
        const auto settings = openSettings();
        // The contributor writes some of these keys itself, such as the day and its count. Left
        // behind, a count of 20 or a "0" for sharing would silence the offers of the next test.
        for (const char* key : {"lyricsBase", "lyricContrib", "lyricContribAsked", "lyricContribDay", "lyricContribN"})
            settings->remove(QLatin1String(key));
    }

    // A file named `title`.mp3 without tags: the file name names the song.
    QString song(const QString& title) const
    {
        // The same title gives the same path and simply overwrites the file, so a test can offer
        // one song several times by calling this again.
        const QString path = root.path() + u("/songs/") + title + u(".mp3");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio");
        return path;
    }
    // The marker's name is derived from title and artist. Songs made by song() have no tags, so
    // they are looked up with an empty artist; only the tagged file needs both.
    QString marker(const QString& title, const QString& artist = QString()) const
    {
        return root.path() + u("/data/lyrics/") + lyrics::lyricsCacheKey(title, artist) + u(".probe");
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so comparing with the expected content also
        // fails when the marker was not written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QVariant setting(const char* key) { return openSettings()->value(QLatin1String(key)); }

    std::vector<HttpRequest> requests(const QByteArray& method) const
    {
        std::vector<HttpRequest> out;
        for (const HttpRequest& request : server.requests())
            if (request.method == method)
                out.push_back(request);
        return out;
    }
    size_t probes() const
    {
        size_t n = 0;
        // Counts by target, because flush() sends a GET as well: "/flush" must not pass for a
        // probe.
        for (const HttpRequest& request : requests("GET"))
            n += request.target.startsWith("/lyric?") ? 1 : 0;
        return n;
    }
    // Counts uploads that have arrived at the server, answered or not. The client may not have
    // seen the answer yet, so effects of the answer need a wait of their own.
    size_t uploads() const { return requests("POST").size(); }
    // Replies of this service that the client has handled.
    bool waitHandled(int n) const
    {
        // `handled` counts from SetUp on and is never reset, so n is a running total that includes
        // the replies to flush().
        return test::waitUntil([&] { return handled >= n; });
    }
    // Sends a request of the test's own and waits for its answer: whatever an offer made
    // before it would have sent has arrived by then.
    void flush()
    {
        // Taken before the request goes out, so that the wait is for one reply more than had been
        // handled by then.
        const int before = handled;
        QNetworkReply* reply = Net::get(server.url(u("/flush")), 5000);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        ASSERT_TRUE(waitHandled(before + 1));
    }
    static QJsonObject bodyOf(const HttpRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

    // Members are built from here down, and the order matters: the data folder is named after
    // `root`, the server's handler reads the answer fields above it, and the contributor takes
    // `offers` and `host`. Destruction runs the other way, so the contributor is gone before the
    // server it talks to.
    QTemporaryDir root;
    test::ScopedSwitch data{"AUREL_DATA_DIR", (root.path() + u("/data")).toUtf8().constData()};
    QByteArray probeBody = kMissing;
    int uploadStatus = 200;
    QByteArray uploadBody = R"({"ok":true})";
    bool holdUploads = false;
    // Guarded pointers, since a socket can be deleted while its upload is held; the entry then
    // turns null instead of dangling.
    std::vector<QPointer<QTcpSocket>> heldUploads;
    LoopbackHttpServer server{[this](const HttpRequest& request, QTcpSocket* socket) {
        if (request.method == "GET") {
            // GETs are answered even while uploads are held, which is what lets flush() work with
            // an upload pending.
            LoopbackHttpServer::respond(socket, 200, "OK", probeBody, "application/json");
        } else if (holdUploads) {
            heldUploads.emplace_back(socket);
        } else {
            LoopbackHttpServer::respond(socket, uploadStatus, "X", uploadBody, "application/json");
        }
    }};
    QObject watcher;
    int handled = 0;
    QWidget host;
    LyricsOffers offers;
    LyricsContributor contributor{offers, &host};
    QSignalSpy statusSpy{&contributor, &LyricsContributor::statusChanged};
};

TEST_F(LyricsContributorTest, AMissingSongsLyricsAreProbedThenUploadedWithTheirExactMembers)
{
    const QString wav = root.path() + u("/tone.wav");
    ASSERT_TRUE(test::writeWav(wav.toStdString(), test::tone(440, 3.6, 44100, 1)));
    const QString tagged = root.path() + u("/songs/tagged.flac");
    // Tags with something to tidy: the title carries a tuning suffix and the artist has blanks
    // around it. The probe and the upload must both show 晴天 and 周杰伦 without them.
    ASSERT_TRUE(test::ffmpegConvert(wav.toStdString(), tagged.toStdString(),
                                    {"-metadata", "title=晴天 432Hz", "-metadata", "artist= 周杰伦 ", "-metadata",
                                     "album=叶惠美"}));

    contributor.offer(tagged, kLrc);
    ASSERT_TRUE(test::waitUntil([&] { return uploads() == 1; }));
    ASSERT_EQ(probes(), 1u);
    const HttpRequest probe = requests("GET").front();
    EXPECT_EQ(probe.target, "/lyric?title=%E6%99%B4%E5%A4%A9&artist=%E5%91%A8%E6%9D%B0%E4%BC%A6&probe=1");

    const HttpRequest upload = requests("POST").front();
    EXPECT_EQ(upload.target, "/lyric/feedback");
    EXPECT_EQ(upload.header("Content-Type"), "application/json");
    const QJsonObject body = bodyOf(upload);
    // Compares the whole key list, so a member added to the upload fails here too. QJsonObject
    // returns its keys sorted, hence the alphabetical order.
    EXPECT_EQ(body.keys(), QStringList({u("album"), u("artist"), u("auto"), u("dc"), u("duration"), u("lrc"),
                                        u("reason"), u("title")}));
    EXPECT_EQ(body.value(u("title")).toString(), u("晴天"));
    EXPECT_EQ(body.value(u("artist")).toString(), u("周杰伦"));
    EXPECT_EQ(body.value(u("album")).toString(), u("叶惠美"));
    EXPECT_EQ(body.value(u("duration")).toInt(), 4) << "3.6 s rounded";
    EXPECT_EQ(body.value(u("reason")).toString(), u("upload"));
    EXPECT_EQ(body.value(u("auto")).toInt(), 1);
    EXPECT_EQ(body.value(u("dc")).toString(), deviceCode());
    EXPECT_FALSE(deviceCode().isEmpty());
    EXPECT_EQ(body.value(u("lrc")).toString(), kLrc);

    // The upload's arrival says nothing about its answer. The count, the day and the marker are
    // results of the answer, so they are read only after the status signal.
    ASSERT_TRUE(test::waitUntil([&] { return statusSpy.count() == 1; }));
    EXPECT_EQ(statusSpy.at(0).at(0).toString(), u("已把《晴天》的歌词匿名共享到歌词库，审核通过后大家都能用"));
    EXPECT_EQ(setting("lyricContribN").toInt(), 1);
    EXPECT_EQ(setting("lyricContribDay").toString(), QDate::currentDate().toString(u("yyyyMMdd")));
    const QDateTime marked = QDateTime::fromString(QString::fromUtf8(readFile(marker(u("晴天"), u("周杰伦")))), Qt::ISODate);
    ASSERT_TRUE(marked.isValid());
    // The marker holds the local time of sharing. A minute of difference either way is allowed, as
    // the test cannot know the exact second.
    EXPECT_LE(std::abs(marked.secsTo(QDateTime::currentDateTime())), 60);

    contributor.offer(tagged, kLrc);
    flush();
    EXPECT_EQ(probes(), 1u) << "a shared song is never offered again";
    EXPECT_EQ(uploads(), 1u);
}

TEST_F(LyricsContributorTest, NothingIsUploadedBeforeTheUserAgreesAndANoIsKept)
{
    openSettings()->setValue(u("lyricContribAsked"), 0);
    Question seen;
    // Starts at a value no run produces, so a callback that never ran is not mistaken for zero
    // uploads.
    size_t uploadsWhileAsked = 99;
    {
        // The inner block ends this script before the next one is set up, so the two never compete
        // for the same popup.
        PopupScript script({answer(u("不用了"), &seen, [&] { uploadsWhileAsked = uploads(); })});
        contributor.offer(song(u("晴天")), kLrc);
        ASSERT_TRUE(test::waitUntil([&] { return script.done(); }));
    }
    EXPECT_EQ(uploadsWhileAsked, 0u) << "the probe went out, the lyrics did not";
    EXPECT_EQ(seen.title, u("奥瑞播放器"));
    EXPECT_TRUE(seen.questionIcon);
    EXPECT_EQ(seen.text, u("发现《晴天》本机有歌词，公共歌词库里还没有。"));
    EXPECT_EQ(seen.informative,
              u("要不要把这份歌词匿名共享到公共歌词库？只发歌名/歌手/时长/歌词文本和设备码，不发音频、不带你的个人信息；"
                "进库后要审核通过才会给别人用。\n\n每台电脑每天最多共享 20 首；随时可以在「设置 → 播放默认」里关掉。"));
    EXPECT_EQ(seen.buttons.size(), 2);
    EXPECT_TRUE(seen.buttons.contains(u("共享")) && seen.buttons.contains(u("不用了")));

    EXPECT_EQ(setting("lyricContrib").toString(), u("0")) << "a no turns sharing off";
    EXPECT_EQ(setting("lyricContribAsked").toInt(), 1);
    EXPECT_EQ(readFile(marker(u("晴天"))), QByteArray("declined"));

    // Sharing off: nothing is probed, let alone uploaded, and nobody is asked again.
    PopupScript never({answer(u("共享"))});
    // A different song on purpose: 晴天 now has a "declined" marker, which could stop an offer by
    // itself and hide whether the setting does.
    contributor.offer(song(u("稻香")), kLrc);
    flush();
    EXPECT_EQ(probes(), 1u);
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(never.stepsRun(), 0u);

    // The user turns it on again in the settings: the next song goes without a question.
    openSettings()->setValue(u("lyricContrib"), u("1"));
    contributor.offer(song(u("稻香")), kLrc);
    ASSERT_TRUE(test::waitUntil([&] { return uploads() == 1; }));
    EXPECT_EQ(never.stepsRun(), 0u) << "asked once only";
    EXPECT_EQ(bodyOf(requests("POST").front()).value(u("title")).toString(), u("稻香"));
}

TEST_F(LyricsContributorTest, AYesSharesTheSongAndKeepsSharingOn)
{
    openSettings()->setValue(u("lyricContribAsked"), 0);
    PopupScript script({answer(u("共享"))});
    contributor.offer(song(u("晴天")), kLrc);
    ASSERT_TRUE(test::waitUntil([&] { return uploads() == 1; }));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(setting("lyricContrib").toString(), u("1"));
    EXPECT_EQ(setting("lyricContribAsked").toInt(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return statusSpy.count() == 1; }));
}

TEST_F(LyricsContributorTest, TheQuestionIsAskedOnceEvenWhenTheNextSongComesWhileItIsOpen)
{
    openSettings()->setValue(u("lyricContribAsked"), 0);
    size_t probesMeanwhile = 0;
    PopupScript script({answer(u("共享"), nullptr, [&] {
        // The next song has played its three seconds while the user reads.
        contributor.offer(song(u("稻香")), kLrc);
        flush();
        probesMeanwhile = probes();
    })});
    contributor.offer(song(u("晴天")), kLrc);
    ASSERT_TRUE(test::waitUntil([&] { return uploads() == 1; }));
    EXPECT_EQ(probesMeanwhile, 1u) << "no second probe, so no second question behind the first";
    EXPECT_EQ(script.stepsRun(), 1u);
    EXPECT_EQ(bodyOf(requests("POST").front()).value(u("title")).toString(), u("晴天"));
}

TEST_F(LyricsContributorTest, AtMostTwentyADayCountingTheUploadsStillOnTheirWay)
{
    const QString today = QDate::currentDate().toString(u("yyyyMMdd"));
    {
        const auto settings = openSettings();
        settings->setValue(u("lyricContribDay"), today);
        // One below the limit of 20, so a single upload reaches it.
        settings->setValue(u("lyricContribN"), 19);
    }
    holdUploads = true;
    contributor.offer(song(u("第十九首之后")), kLrc);
    ASSERT_TRUE(test::waitUntil([&] { return heldUploads.size() == 1; }));

    // One counted and one on its way make 20: the next song is not even probed.
    contributor.offer(song(u("再一首")), kLrc);
    flush();
    EXPECT_EQ(probes(), 1u);

    ASSERT_TRUE(heldUploads[0]);
    LoopbackHttpServer::respond(heldUploads[0], 200, "OK", R"({"ok":true})", "application/json");
    // Once the answer is in, the upload moves from pending to counted: 19 + 1 pending becomes 20 +
    // 0. The total stays at the limit, so the next offer is refused again.
    ASSERT_TRUE(test::waitUntil([&] { return setting("lyricContribN").toInt() == 20; }));
    contributor.offer(song(u("再一首")), kLrc);
    flush();
    EXPECT_EQ(probes(), 1u) << "the 21st offer of the day sends no probe";

    // The day after, counting restarts.
    openSettings()->setValue(u("lyricContribDay"), QDate::currentDate().addDays(-1).toString(u("yyyyMMdd")));
    holdUploads = false;
    contributor.offer(song(u("再一首")), kLrc);
    // The held upload was the first POST, this is the second. The refused offers of this song left
    // nothing behind that would keep it from going now.
    ASSERT_TRUE(test::waitUntil([&] { return uploads() == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return setting("lyricContribN").toInt() == 1; }));
    EXPECT_EQ(setting("lyricContribDay").toString(), today);
}

TEST_F(LyricsContributorTest, ASongWhoseUploadIsOnItsWayIsNotOfferedAgain)
{
    holdUploads = true;
    contributor.offer(song(u("晴天")), kLrc);
    ASSERT_TRUE(test::waitUntil([&] { return heldUploads.size() == 1; }));
    // Whether a marker is written depends on the answer, which is still held back here, so the
    // contributor has to know by itself that this song is under way.
    contributor.offer(song(u("晴天")), kLrc); // played again before the service answered
    flush();
    EXPECT_EQ(probes(), 1u);

    contributor.offer(song(u("稻香")), kLrc);
    ASSERT_TRUE(test::waitUntil([&] { return heldUploads.size() == 2; })) << "other songs go on meanwhile";
    EXPECT_EQ(bodyOf(requests("POST").back()).value(u("title")).toString(), u("稻香"));
}

TEST_F(LyricsContributorTest, TheServicesAnswerDecidesWhetherTheSongIsOfferedAgain)
{
    // `marked` tells whether the song is kept from being offered again, `counted` the day's total
    // after the case. The total is not reset between cases, so the accepted upload, the one that
    // counts, comes last.
    const struct {
        const char* what;
        int status;
        QByteArray body;
        bool marked;
        int counted;
    } cases[] = {
        {"the service's own limit", 429, R"({"error":"slow down"})", true, 0},
        {"a server error", 500, "<html>oops</html>", false, 0},
        {"a refusal", 200, R"({"ok":false})", false, 0},
        {"accepted", 200, R"({"ok":true})", true, 1},
    };
    int replies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uploadStatus = c.status;
        uploadBody = c.body;
        contributor.offer(song(u("晴天")), kLrc);
        replies += 2; // the probe's and the upload's
        // Each case must cause exactly a probe and an upload, so the totals are 2, 4, 6 and 8. An
        // offer that was skipped would make this wait fail.
        ASSERT_TRUE(waitHandled(replies));
        EXPECT_EQ(QFileInfo::exists(marker(u("晴天"))), c.marked);
        EXPECT_EQ(setting("lyricContribN").toInt(), c.counted);
        EXPECT_EQ(statusSpy.count(), c.counted) << "only a shared song is told about";
        // A marker left by the 429 case would stop the offers of the cases after it.
        if (c.marked)
            QFile::remove(marker(u("晴天")));
    }
}

TEST_F(LyricsContributorTest, ShortLyricsFoundSongsAndAMissingServiceSendNothingFurther)
{
    // "[00:01]" is 7 characters and "ab" makes 9, one short of the minimum. The blanks and the
    // line break around them must not help it over the limit.
    contributor.offer(song(u("晴天")), u("  [00:01]ab  \n")); // 9 characters once trimmed
    contributor.offer(QString(), kLrc);
    contributor.offer(song(u("432Hz")), kLrc); // no name left to ask by
    flush();
    EXPECT_EQ(probes(), 0u);

    contributor.offer(song(u("晴天")), u("[00:01]abc\n")); // 10 characters
    ASSERT_TRUE(test::waitUntil([&] { return uploads() == 1; }));
    ASSERT_TRUE(waitHandled(3)); // the flush, the probe, the upload

    probeBody = R"({"probe":true,"found":true})";
    contributor.offer(song(u("稻香")), kLrc);
    // Only one reply more than before: with the song found, the probe's answer is the end of the
    // offer.
    ASSERT_TRUE(waitHandled(4));
    EXPECT_EQ(probes(), 2u);
    EXPECT_EQ(uploads(), 1u) << "the library has that one";
    EXPECT_FALSE(QFileInfo::exists(marker(u("稻香")))) << "and it may be probed again another time";

    // The address is empty only while offer() runs and is back right after it, so an offer that
    // read it later would show up as a third probe. flush() takes its address from the server, not
    // from this setting.
    openSettings()->setValue(u("lyricsBase"), QString());
    contributor.offer(song(u("七里香")), kLrc);
    openSettings()->setValue(u("lyricsBase"), server.url(QString()).toString());
    flush();
    EXPECT_EQ(probes(), 2u) << "without a service nothing was sent";
}

} // namespace
} // namespace aurel
