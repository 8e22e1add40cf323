/*
 * Runs the whole main window on a sound server and checks that the lyrics tab and the floating
 * lyrics window keep up with the song being played. Each test writes tone files into a temporary
 * folder, hands one to playSong() and then polls the widgets until the expected text or bold row
 * appears, because playback and lyrics arrive through the event loop. Widgets are found by object
 * name, so renaming one in the application breaks these tests. The feedback test also points the
 * lyricsBase setting at a loopback HTTP service and reads the JSON that the window sends there.
 */
#include "app/MainWindow.h"
#include "app/lyrics/LyricsPanel.h"
#include "app/lyrics/LyricsWindow.h"
#include "platform/settings/Settings.h"

#include "tests/support/WindowUnderTest.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MenuChoice.h"
#include "tests/support/PopupScript.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace aurel {
namespace {

using test::u;

// The real window on the test command's sound server (or one of the test's own), with
// songs the test makes (tones, with a sidecar LRC file when given one) and a data folder
// and settings of the test's own.
class LyricsInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A server already named in the environment is used as it is. Only without one does the
        // test start its own, and it is kept in a member so that it lasts as long as the window
        // plays.
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
            pulse = std::make_unique<test::PrivatePulseServer>();
            ASSERT_TRUE(pulse->running()) << pulse->log();
            pulse->useForThisProcess();
        }
        ASSERT_TRUE(songs.isValid());
        window.resize(1240, 860);
        window.show();
    }

    QString song(const char* name, double seconds, const QByteArray& lrc = {}) const
    {
        const QString path = songs.path() + u("/") + u(name) + u(".wav");
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns a path.
        EXPECT_TRUE(test::writeToneFile(path.toStdString(), 440, seconds, 44100, 2));
        if (!lrc.isEmpty()) {
            // The lyrics share the song's base name, so "sung" gives sung.wav and sung.lrc. The
            // QFile closes at the end of this block, which puts the text on disk before the path
            // is handed out.
            QFile file(songs.path() + u("/") + u(name) + u(".lrc"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(lrc);
        }
        return path;
    }
    // The texts of a lyrics list, none while it is hidden.
    static QStringList rows(const QListWidget* list)
    {
        QStringList texts;
        // The hidden check sits in the loop condition, so rows left in a hidden list are not
        // reported as shown lyrics.
        for (int row = 0; !list->isHidden() && row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }
    static bool bold(const QListWidget* list, int row)
    {
        // The range check comes first because item() returns null past the end, and this is polled
        // while the list may still be filling.
        return row < list->count() && list->item(row)->font().weight() == QFont::Bold;
    }

    // Order matters from here on: the data folder's path comes from songs, and the window is last,
    // so it is built after its folder and settings are in place and destroyed before them and the
    // server.
    std::unique_ptr<test::PrivatePulseServer> pulse;
    QTemporaryDir songs;
    test::ScopedSwitch data{"AUREL_DATA_DIR", QFile::encodeName(songs.filePath(QStringLiteral("data"))).constData()};
    test::PrivateSettingsFolder settings;
    test::WindowUnderTest window;
};

// The second line lies inside the 20 s tone but well past the 8 s that the tests wait after
// clicking it, so only a seek can make it bold in time; plain playback would need about 15 s.
const QByteArray kTwoLines = "[00:00.00]第一行\n[00:15.00]第十五秒\n";

// The lyrics tab follows the songs that the real controller plays.
TEST_F(LyricsInWindow, TheLyricsTabFollowsTheSongThatPlaysAndAClickJumpsToALine)
{
    const QString sung = song("sung", 20, kTwoLines);
    const QString bare = song("bare", 4);
    auto* sideTabs = window.findChild<QTabWidget*>(QStringLiteral("sideTabs"));
    ASSERT_NE(sideTabs, nullptr);
    // The click further down is aimed at a row's rectangle in the viewport, so the tab has to be
    // the current one for the list to be laid out and hit.
    sideTabs->setCurrentIndex(1);
    auto* panel = window.findChild<LyricsPanel*>();
    ASSERT_NE(panel, nullptr) << "the panel sits in the lyrics tab";
    auto* list = panel->findChild<QListWidget*>(QStringLiteral("lyricsList"));
    auto* empty = panel->findChild<QLabel*>(QStringLiteral("lyricsEmpty"));
    ASSERT_TRUE(list && empty);

    window.playSong(sung);
    ASSERT_TRUE(test::waitUntil([&] { return rows(list) == QStringList({u("第一行"), u("第十五秒")}); }))
        << "the song's sidecar lyrics load when it starts";
    ASSERT_TRUE(test::waitUntil([&] { return bold(list, 0); })) << "the first snapshots highlight the first line";
    EXPECT_FALSE(bold(list, 1));

    // Fifteen seconds of playing away; the jump gets there long before.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_TRUE(test::waitUntil([&] { return bold(list, 1); }, 8000)) << "the click seeks and the snapshots follow";
    EXPECT_FALSE(bold(list, 0));

    window.playSong(bare);
    ASSERT_TRUE(test::waitUntil([&] { return list->isHidden(); })) << "the next song has no lyrics";
    EXPECT_EQ(empty->text(), u("这首歌暂时没有歌词（同目录放同名 .lrc 即可显示）"));
}

// The floating window shows what the lyrics tab shows, follows the song that plays and
// seeks it on a click.
TEST_F(LyricsInWindow, TheFloatingWindowFollowsTheSongThatPlaysAndAClickSeeks)
{
    const QString sung = song("sung", 20, kTwoLines);
    const QString bare = song("bare", 4);
    // Searched below lyricsPage because the floating window has a lyricsList of its own.
    auto* tabList = window.findChild<QWidget*>(QStringLiteral("lyricsPage"))->findChild<QListWidget*>();
    ASSERT_NE(tabList, nullptr);
    window.playSong(sung);
    // No tab needs selecting for this: isHidden() tells whether the list itself was hidden, not
    // whether its page is in front.
    ASSERT_TRUE(test::waitUntil([&] { return rows(tabList).size() == 2; }));

    // Opened only once the song has its lyrics. The rows and titles are then compared without
    // waiting, so the window must be filled by the time click() returns and not at the next song
    // change.
    window.findChild<QPushButton*>(QStringLiteral("lyricsWindowButton"))->click();
    auto* floating = window.findChild<LyricsWindow*>();
    ASSERT_NE(floating, nullptr);
    auto* list = floating->findChild<QListWidget*>(QStringLiteral("lyricsList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(rows(list), QStringList({u("第一行"), u("第十五秒")})) << "the playing song's lyrics at once";
    EXPECT_EQ(floating->windowTitle(), u("📃 歌词 — sung.wav"));
    EXPECT_EQ(floating->findChild<QLabel*>(QStringLiteral("lyricsSongLabel"))->text(), u("sung.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return bold(list, 0); })) << "its highlight follows the song";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_TRUE(test::waitUntil([&] { return bold(list, 1); }, 8000)) << "a click there seeks the song";

    window.playSong(bare);
    ASSERT_TRUE(test::waitUntil([&] { return list->isHidden(); })) << "the next song has no lyrics";
    EXPECT_EQ(floating->windowTitle(), u("📃 歌词 — bare.wav"));
}

// The feedback buttons of the lyrics tab and of the floating window report on the song
// that plays; the status line tells the answer.
TEST_F(LyricsInWindow, TheFeedbackButtonsReportOnTheSongThatPlays)
{
    test::LoopbackHttpServer service([](const test::HttpRequest&, QTcpSocket* socket) {
        test::LoopbackHttpServer::respond(socket, 200, "OK", R"({"ok":true})", "application/json");
    });
    ASSERT_TRUE(service.listening());
    openSettings()->setValue(QStringLiteral("lyricsBase"), service.url(QString()).toString());
    // The lyrics come from the sidecar file, and a song with local lyrics is not looked up online.
    // The request counts below therefore see the reports alone.
    const QString sung = song("sung", 8, "[00:00.50]第一行\n");
    window.findChild<QTabWidget*>(QStringLiteral("sideTabs"))->setCurrentIndex(1);
    auto* panel = window.findChild<QWidget*>(QStringLiteral("lyricsPage"))->findChild<LyricsPanel*>();
    ASSERT_NE(panel, nullptr);
    auto* status = window.findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_NE(status, nullptr);
    window.playSong(sung);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->findChild<QListWidget*>()->isHidden(); }));
    const auto report = [&](QPushButton* button, const QString& entry) {
        // The script has to exist before the click: the menu is opened and answered while click()
        // runs, which is why done() can be checked straight after it.
        test::PopupScript script({[entry](QWidget* popup) {
            auto* menu = qobject_cast<QMenu*>(popup);
            ASSERT_NE(menu, nullptr);
            test::chooseMenuEntry(menu, entry);
        }});
        // Counting from the present number lets the helper run twice against one service: with one
        // report already received, it waits for the second.
        const size_t before = service.requests().size();
        button->click();
        EXPECT_TRUE(script.done());
        ASSERT_TRUE(test::waitUntil([&] { return service.requests().size() == before + 1; }));
        // The title sent is the base name, "sung", while the floating window's own title shows
        // "sung.wav".
        const QJsonObject body = QJsonDocument::fromJson(service.requests().back().body).object();
        EXPECT_EQ(body.value(u("title")).toString(), u("sung"));
    };
    report(panel->findChild<QPushButton*>(QStringLiteral("lyricsFeedbackButton")), u("② 歌词是对的，但时间轴错位"));
    EXPECT_TRUE(test::waitUntil([&] { return status->text() == u("✅ 收到，谢谢！会尽快修这首的时间轴"); }))
        << status->text().toStdString();

    window.findChild<QPushButton*>(QStringLiteral("lyricsWindowButton"))->click();
    auto* floating = window.findChild<LyricsWindow*>();
    ASSERT_NE(floating, nullptr);
    report(floating->findChild<QPushButton*>(QStringLiteral("lyricsFeedbackButton")), u("① 这首不是这首歌的歌词"));
    // This answer speaks of the lyrics and the earlier one of the timing, so the status text left
    // by the first report cannot satisfy this wait.
    EXPECT_TRUE(test::waitUntil([&] { return status->text() == u("✅ 收到，谢谢！会尽快修这首的歌词"); }))
        << status->text().toStdString();
    openSettings()->remove(QStringLiteral("lyricsBase"));
}

} // namespace
} // namespace aurel
