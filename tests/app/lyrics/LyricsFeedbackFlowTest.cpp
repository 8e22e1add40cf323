/*
 * Plays a user reporting wrong lyrics through LyricsFeedbackFlow, with scripted popups in front
 * and a loopback HTTP server behind. Each call of ask() may open a menu, then a file dialog, then
 * a warning; the script handles them in that order, and ask() returns once they are done. The
 * report itself is answered later through the event loop, so tests first wait for its arrival and
 * then for the second status text. The checks cover the JSON sent, the status line and the cached
 * lyrics files, which an accepted "wrong song" report removes.
 */
#include "app/lyrics/LyricsFeedbackFlow.h"
#include "app/lyrics/LyricsLookup.h"
#include "app/services/lyrics/LyricsSource.h"
#include "app/lyrics/LyricsPanel.h"
#include "core/lyrics/OnlineLyrics.h"
#include "core/online/DeviceCode.h"
#include "platform/settings/Settings.h"

#include "tests/support/FileDialogChoice.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MenuChoice.h"
#include "tests/support/PopupScript.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;
using test::PopupScript;

using test::u;

const QString kSending = u("⏳ 正在提交歌词反馈...");
const QString kFailed = u("⚠️ 反馈没提交成功（网络问题），稍后再试一次");
// The three entries are matched against the menu by their text, so a change of wording in the menu
// has to be repeated here.
const QString kNotMatch = u("① 这首不是这首歌的歌词");
const QString kTiming = u("② 歌词是对的，但时间轴错位");
const QString kUpload = u("③ 我有正确的 .lrc，上传");

PopupScript::Step choose(const QString& entry)
{
    return [entry](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        // A fatal assertion in a step ends only that step, not the test; the popup it was given
        // stays as it is.
        ASSERT_NE(menu, nullptr) << "a menu comes first";
        test::chooseMenuEntry(menu, entry);
    };
}

// The file dialog: `path` chosen, or (empty path) the dialog cancelled.
PopupScript::Step pickFile(const QString& path, QStringList* filters = nullptr, QString* title = nullptr)
{
    // The out-pointers are kept by the step and written when the dialog opens, so what they point
    // to must outlive the script.
    return [path, filters, title](QWidget* popup) {
        auto* dialog = qobject_cast<QFileDialog*>(popup);
        ASSERT_NE(dialog, nullptr) << "the file dialog comes next";
        // Read before the dialog is closed on either path, so a cancelled dialog reports its title
        // and filters as well.
        if (filters)
            *filters = dialog->nameFilters();
        if (title)
            *title = dialog->windowTitle();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        test::chooseInFileDialog(dialog, path);
    };
}

struct Warning {
    QString title;
    QString text;
    bool warningIcon = false;
};

// Notes the warning and then clicks Ok, which lets the waiting ask() go on. The box must therefore
// have an Ok button.
PopupScript::Step readWarning(Warning* seen)
{
    return [seen](QWidget* popup) {
        auto* box = qobject_cast<QMessageBox*>(popup);
        ASSERT_NE(box, nullptr) << "a warning box";
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->warningIcon = box->icon() == QMessageBox::Warning;
        box->button(QMessageBox::Ok)->click();
    };
}

// The feedback of a host window against a lyrics service on 127.0.0.1, with a data
// folder and settings of the test's own. The service answers reports with `status` and
// `body` (or, while `hold` is set, keeps them waiting) and lookups with lyrics.
class LyricsFeedbackFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(server.listening());
        // Written after the server is listening, because the address contains the port it was
        // given.
        setBase(server.url(QString()).toString());
        host.resize(400, 300);
        host.show();
        ASSERT_TRUE(QDir().mkpath(root.path() + u("/songs")));
        // The suffix is dropped when the song is named, so reports, lookups and cache files all go
        // by 晴天 alone.
        song = root.path() + u("/songs/晴天_432Hz.mp3");
        QFile file(song);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio"); // no tags: the file name names the song
    }

    static void setBase(const QString& base) { openSettings()->setValue(QStringLiteral("lyricsBase"), base); }

    QString cachePath(const char* suffix) const
    {
        // The artist is empty because the song file has no tags and its name gives none. With
        // another title or artist the key would differ and the tests would look at files the flow
        // never touches.
        return root.path() + u("/data/lyrics/") + lyrics::lyricsCacheKey(u("晴天"), QString()) + u(suffix);
    }
    void writeCache() const
    {
        QDir().mkpath(root.path() + u("/data/lyrics"));
        for (const char* suffix : {".lrc", ".none"}) {
            QFile file(cachePath(suffix));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The suffix is compared as a QByteArray, which compares the characters; two plain
            // char pointers would be compared by address.
            file.write(suffix == QByteArray(".lrc") ? "[00:01.00]cached words\n" : "2999-01-01T00:00:00");
        }
    }
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = root.path() + u("/") + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    std::vector<HttpRequest> reports() const
    {
        std::vector<HttpRequest> posts;
        for (const HttpRequest& request : server.requests())
            if (request.method == "POST")
                posts.push_back(request);
        return posts;
    }
    // Everything that is not a POST counts as a lookup, so a request of any other kind would show
    // up here as well.
    size_t lookups() const { return server.requests().size() - reports().size(); }
    bool waitForReports(size_t n) const
    {
        // Satisfied by n or more, so a test that wants no extra reports checks the exact number
        // afterwards. The server's list is never cleared, and n counts from the start of the test.
        return test::waitUntil([&] { return reports().size() >= n; });
    }
    QStringList statuses() const
    {
        QStringList texts;
        // One signal is one entry, in the order sent; the text is the signal's first argument.
        for (const QList<QVariant>& call : statusSpy)
            texts << call.at(0).toString();
        return texts;
    }
    static QJsonObject bodyOf(const HttpRequest& request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    // Declaration order is construction order: the data folder needs `root`, the server's handler
    // reads `status`, `body`, `hold` and `held`, and the flow is built once folder and settings
    // are in place. In reverse, the flow goes away before the server does.
    QTemporaryDir root;
    test::ScopedSwitch data{"AUREL_DATA_DIR", (root.path() + u("/data")).toUtf8().constData()};
    test::PrivateSettingsFolder settings;
    int status = 200;
    QByteArray body = R"({"ok":true})";
    bool hold = false;
    std::vector<QPointer<QTcpSocket>> held;
    LoopbackHttpServer server{[this](const HttpRequest& request, QTcpSocket* socket) {
        if (request.method != "POST") {
            // The lyrics differ from the "cached words" the tests write to disk, so the two
            // sources can be told apart.
            LoopbackHttpServer::respond(socket, 200, "OK", R"({"found":true,"synced":"[00:01.00]fresh words\n"})",
                                        "application/json");
        } else if (hold) {
            held.emplace_back(socket);
        } else {
            LoopbackHttpServer::respond(socket, status, "X", body, "application/json");
        }
    }};
    QWidget host;
    LyricsFeedbackFlow flow{&host};
    QSignalSpy statusSpy{&flow, &LyricsFeedbackFlow::statusChanged};
    QString song;
};

TEST_F(LyricsFeedbackFlowTest, AReportNamesTheSongAndItsReasonAndTheStatusLineTellsTheOutcome)
{
    // The cache is dropped in one case only: the lyrics belong to another song and the service
    // accepted the report. A timing report keeps them, as the words are right, and so does a
    // report that failed.
    const struct {
        const char* what;
        QString entry;
        const char* reason;
        int status;
        QByteArray body;
        QString result;
        bool cacheDropped;
    } cases[] = {
        {"another song's lyrics", kNotMatch, "notmatch", 200, R"({"ok":true})",
         u("✅ 收到，谢谢！会尽快修这首的歌词"), true},
        {"the timing is off", kTiming, "timing", 200, R"({"ok":true})", u("✅ 收到，谢谢！会尽快修这首的时间轴"),
         false},
        {"the service says no", kNotMatch, "notmatch", 200, R"({"ok":false})", kFailed, false},
        {"an error page", kTiming, "timing", 502, "<html>Bad Gateway</html>", kFailed, false},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, since the first one deletes both files and a later "still
        // there" would otherwise mean nothing.
        writeCache();
        status = c.status;
        body = c.body;
        // Cleared so that two signals mean this case's "sending" and its outcome. The reports are
        // not cleared, which is why `sent` keeps counting.
        statusSpy.clear();
        PopupScript script({choose(c.entry)});
        flow.ask(song);
        // Can be checked right after ask(), because the menu is worked through inside the call.
        EXPECT_TRUE(script.done());
        ASSERT_TRUE(waitForReports(++sent));
        ASSERT_TRUE(test::waitUntil([&] { return statusSpy.count() == 2; }));
        EXPECT_EQ(statuses(), QStringList({kSending, c.result}));

        const HttpRequest report = reports().back();
        EXPECT_EQ(report.target, "/lyric/feedback");
        EXPECT_EQ(report.header("Content-Type"), "application/json");
        const QJsonObject object = bodyOf(report);
        EXPECT_EQ(object.value(u("reason")).toString(), QLatin1String(c.reason));
        EXPECT_EQ(object.value(u("title")).toString(), u("晴天")) << "named as the lookup names it";
        EXPECT_EQ(object.value(u("artist")).toString(), QString());
        EXPECT_EQ(object.value(u("album")).toString(), QString());
        // The default of -1 separates a duration sent as 0, for a file with no audio in it, from
        // one that is absent or not a number.
        EXPECT_EQ(object.value(u("duration")).toInt(-1), 0);
        EXPECT_EQ(object.value(u("dc")).toString(), deviceCode());
        EXPECT_FALSE(object.contains(u("lrc"))) << "only an upload carries lyrics";
        EXPECT_EQ(QFileInfo::exists(cachePath(".lrc")), !c.cacheDropped);
        EXPECT_EQ(QFileInfo::exists(cachePath(".none")), !c.cacheDropped);
    }
}

TEST_F(LyricsFeedbackFlowTest, AnUploadSendsTheChosenFileAsTheTextItHoldsWhateverItsEncoding)
{
    const QString lrc = u("[00:01.00]刮风这天 我试过握着你手\n[00:06.50]但偏偏 雨渐渐\n");
    QStringEncoder gbk("GBK");
    const QString gbkFile = writeFile(u("gbk.lrc"), gbk.encode(lrc));
    // The byte order mark for big-endian UTF-16, so the high byte of each character is appended
    // first: 天, U+5929, becomes 59 29 and a line feed 00 0A.
    QByteArray utf16("\xFE\xFF", 2);
    for (const QChar c : lrc)
        utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    const QString utf16File = writeFile(u("utf16.lrc"), utf16);

    QStringList filters;
    QString title;
    size_t sent = 0;
    // The same text goes in as two quite different byte sequences and must come out as one
    // identical string, which shows that the file is decoded and not passed on as bytes.
    for (const QString& file : {gbkFile, utf16File}) {
        SCOPED_TRACE(file.toStdString());
        statusSpy.clear();
        PopupScript script({choose(kUpload), pickFile(file, &filters, &title)});
        flow.ask(song);
        EXPECT_TRUE(script.done());
        ASSERT_TRUE(waitForReports(++sent));
        const QJsonObject object = bodyOf(reports().back());
        EXPECT_EQ(object.value(u("reason")).toString(), u("upload"));
        EXPECT_EQ(object.value(u("lrc")).toString(), lrc) << "every Chinese character arrives as itself";
        // The outcome is awaited before the next round clears the spy; a late signal would
        // otherwise be counted in the wrong round.
        ASSERT_TRUE(test::waitUntil([&] { return statusSpy.count() == 2; }));
        EXPECT_EQ(statuses().back(), u("✅ 收到，审核通过后这首就用你的歌词"));
    }
    EXPECT_EQ(title, u("选择正确的歌词文件（.lrc）"));
    EXPECT_EQ(filters, QStringList({u("歌词文件 (*.lrc)"), u("所有文件 (*)")}));
}

TEST_F(LyricsFeedbackFlowTest, AFileThatCannotGoIsRefusedWithAWarningAndNothingIsSent)
{
    const struct {
        const char* what;
        // 64 KB is 65536 bytes, so 65537 is the smallest size refused. A file of nothing but
        // blanks gets the same warning as one with no bytes at all.
        QByteArray bytes;
        QString warning;
    } cases[] = {
        {"one byte over 64 KB", QByteArray(65537, 'a'), u("歌词文件太大了（上限 64KB），请检查是不是选错了文件。")},
        {"blanks and line breaks", " \n \r\n\t\n", u("这个文件是空的，没内容可提交。")},
        {"nothing at all", QByteArray(), u("这个文件是空的，没内容可提交。")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = writeFile(u("refused%1.lrc").arg(n++), c.bytes);
        Warning seen;
        // The warning is the third popup, after the file was chosen: the file is checked only
        // then, and ask() ends with the warning instead of a report.
        PopupScript script({choose(kUpload), pickFile(file), readWarning(&seen)});
        flow.ask(song);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(seen.title, u("奥瑞播放器"));
        EXPECT_EQ(seen.text, c.warning);
        EXPECT_TRUE(seen.warningIcon);
    }
    // A file of exactly 64 KB goes; it arrives after whatever the refusals might have
    // sent.
    PopupScript script({choose(kUpload), pickFile(writeFile(u("limit.lrc"), QByteArray(65536, 'b')))});
    flow.ask(song);
    ASSERT_TRUE(waitForReports(1));
    // With the waiting done, exactly one report means that none of the refused files went out.
    EXPECT_EQ(reports().size(), 1u);
    // The content is plain ASCII, so characters and bytes are the same number and the whole file
    // must have arrived.
    EXPECT_EQ(bodyOf(reports().back()).value(u("lrc")).toString().size(), 65536);
    // The spy has not been cleared since the test began, so any status set by a refusal would
    // stand before this one.
    EXPECT_EQ(statuses().first(), kSending) << "the refusals said nothing on the status line";
}

TEST_F(LyricsFeedbackFlowTest, WithoutAChoiceAServiceOrASongNothingIsSent)
{
    // Three ways to back out: the menu's cancel entry, Escape on the menu, and a file dialog
    // closed without a file after the upload entry was picked.
    const std::vector<PopupScript::Step> noChoice[] = {
        {choose(u("取消"))},
        {[](QWidget* popup) { QTest::keyClick(popup, Qt::Key_Escape); }},
        {choose(kUpload), pickFile(QString())},
    };
    for (const auto& steps : noChoice) {
        PopupScript script(steps);
        flow.ask(song);
        EXPECT_TRUE(script.done());
    }
    {
        // Would close a menu that should not have come up.
        PopupScript never({[](QWidget* popup) { QTest::keyClick(popup, Qt::Key_Escape); }});
        flow.ask(QString());
        const QString unnamed = root.path() + u("/songs/432Hz.mp3");
        // Creates an empty file; the temporary QFile closes it at the end of the statement. The
        // file exists, so it is the missing name that stops the report.
        QFile(unnamed).open(QIODevice::WriteOnly);
        flow.ask(unnamed);
        EXPECT_EQ(never.stepsRun(), 0u) << "no song, or one without a name: nothing to report on";
        // Covers the three cancelled attempts above as well, since the spy has been running since
        // the fixture was built.
        EXPECT_TRUE(statuses().isEmpty());

        setBase(QString());
        flow.ask(song);
        EXPECT_EQ(never.stepsRun(), 0u) << "no menu for a report that could go nowhere";
        // Being the only status text so far, it also shows that the flow gave up before it
        // announced that it was sending.
        EXPECT_EQ(statuses(), QStringList{u("⚠️ 还没有设置歌词服务地址，反馈发不出去")});
    }

    // Whatever was sent before has arrived once this one has.
    setBase(server.url(QString()).toString());
    PopupScript script({choose(kTiming)});
    flow.ask(song);
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(bodyOf(reports().front()).value(u("reason")).toString(), u("timing"));
}

TEST_F(LyricsFeedbackFlowTest, ReportsOnTheirWayTogetherEachGetTheirOwnAnswer)
{
    hold = true;
    // With `hold` set neither report is answered, so the second is sent while the first is still
    // open.
    for (const QString& entry : {kNotMatch, kTiming}) {
        PopupScript script({choose(entry)});
        flow.ask(song);
    }
    ASSERT_TRUE(waitForReports(2));
    ASSERT_TRUE(test::waitUntil([&] { return held.size() == 2; }));
    // The pointers are guarded, so this also catches a connection that was closed while it was
    // held.
    ASSERT_TRUE(held[0] && held[1]);
    // The held sockets are in the order the reports arrived; the later one is answered
    // first.
    const int timing = bodyOf(reports()[0]).value(u("reason")).toString() == u("timing") ? 0 : 1;
    // The timing report is found by its reason, because two posts sent back to back may arrive in
    // either order. If it came second, `timing` is 1 and the other socket is 1 - 1 = 0.
    LoopbackHttpServer::respond(held[size_t(timing)], 200, "OK", R"({"ok":true})", "application/json");
    ASSERT_TRUE(test::waitUntil([&] { return statusSpy.count() == 3; }));
    EXPECT_EQ(statuses().back(), u("✅ 收到，谢谢！会尽快修这首的时间轴"));
    LoopbackHttpServer::respond(held[size_t(1 - timing)], 500, "X", "", "application/json");
    // The failure must be put down to the report that was still open, although the other one has
    // already succeeded.
    ASSERT_TRUE(test::waitUntil([&] { return statusSpy.count() == 4; }));
    EXPECT_EQ(statuses().back(), kFailed);
    EXPECT_EQ(statuses().mid(0, 2), QStringList({kSending, kSending}));
}

TEST_F(LyricsFeedbackFlowTest, AConfirmedWrongSongReportMakesTheNextLookupAskTheServiceAgain)
{
    // Source and panel are handed to the lookup, so they are declared before it and destroyed
    // after it.
    LyricsSource source;
    LyricsPanel panel;
    LyricsLookup lookup(source, &panel);
    {
        QDir().mkpath(root.path() + u("/data/lyrics"));
        QFile cached(cachePath(".lrc"));
        ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
        cached.write("[00:01.00]cached words\n");
    }
    // Done with the cached file in place, so that the later lookup can be put down to the report
    // and not to a cache that was empty from the start.
    lookup.reload(song);
    PopupScript script({choose(kNotMatch)});
    flow.ask(song);
    // The second signal is the service's confirmation. The cached file goes only on that, so
    // checking after the first would be too early. The wait also gives a needless lookup time to
    // arrive.
    ASSERT_TRUE(test::waitUntil([&] { return statusSpy.count() == 2; }));
    EXPECT_EQ(lookups(), 0u) << "fresh cached lyrics needed no lookup";
    EXPECT_FALSE(QFileInfo::exists(cachePath(".lrc")));

    lookup.reload(song);
    ASSERT_TRUE(test::waitUntil([&] { return lookups() == 1; })) << "the service is asked again";
    // The last request is the lookup, as the report came before it. Only the start of the target
    // is compared, which leaves the parameters after the title open.
    EXPECT_TRUE(server.requests().back().target.startsWith("/lyric?title=%E6%99%B4%E5%A4%A9"));
}

} // namespace
} // namespace aurel
