#include "app/MainWindow.h"
#include "app/lyrics/LyricsPanel.h"

#include "tests/support/PrivatePulseServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace aurel {
namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// The lyrics tab of the real window, following songs that the real controller plays on
// the test command's sound server (or one of the test's own).
TEST(LyricsInWindow, TheLyricsTabFollowsTheSongThatPlaysAndAClickJumpsToALine)
{
    std::unique_ptr<test::PrivatePulseServer> pulse;
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        pulse = std::make_unique<test::PrivatePulseServer>();
        ASSERT_TRUE(pulse->running()) << pulse->log();
        pulse->useForThisProcess();
    }
    QTemporaryDir songs;
    ASSERT_TRUE(songs.isValid());
    const QString sung = songs.path() + u("/sung.wav");
    ASSERT_TRUE(test::writeToneFile(sung.toStdString(), 440, 20, 44100, 2));
    {
        QFile lrc(songs.path() + u("/sung.lrc"));
        ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
        lrc.write("[00:00.00]第一行\n[00:15.00]第十五秒\n");
    }
    const QString bare = songs.path() + u("/bare.wav");
    ASSERT_TRUE(test::writeToneFile(bare.toStdString(), 440, 4, 44100, 2));

    MainWindow window(nullptr, MainWindow::InstanceRule::Unguarded);
    window.resize(1240, 860);
    window.show();
    auto* sideTabs = window.findChild<QTabWidget*>(QStringLiteral("sideTabs"));
    ASSERT_NE(sideTabs, nullptr);
    sideTabs->setCurrentIndex(1);
    auto* panel = window.findChild<LyricsPanel*>();
    ASSERT_NE(panel, nullptr) << "the panel sits in the lyrics tab";
    auto* list = panel->findChild<QListWidget*>(QStringLiteral("lyricsList"));
    auto* empty = panel->findChild<QLabel*>(QStringLiteral("lyricsEmpty"));
    ASSERT_TRUE(list && empty);
    const auto rows = [list] {
        QStringList texts;
        for (int row = 0; !list->isHidden() && row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    };
    const auto bold = [list](int row) {
        return row < list->count() && list->item(row)->font().weight() == QFont::Bold;
    };

    window.playSong(sung);
    ASSERT_TRUE(test::waitUntil([&] { return rows() == QStringList({u("第一行"), u("第十五秒")}); }))
        << "the song's sidecar lyrics load when it starts";
    ASSERT_TRUE(test::waitUntil([&] { return bold(0); })) << "the first snapshots highlight the first line";
    EXPECT_FALSE(bold(1));

    // Fifteen seconds of playing away; the jump gets there long before.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_TRUE(test::waitUntil([&] { return bold(1); }, 8000)) << "the click seeks and the snapshots follow";
    EXPECT_FALSE(bold(0));

    window.playSong(bare);
    ASSERT_TRUE(test::waitUntil([&] { return list->isHidden(); })) << "the next song has no lyrics";
    EXPECT_EQ(empty->text(), u("这首歌暂时没有歌词（同目录放同名 .lrc 即可显示）"));
}

} // namespace
} // namespace aurel
