#include "app/MainWindow.h"
#include "app/lyrics/LyricsPanel.h"
#include "app/convert/ConvertPanel.h"
#include "app/library/LibraryPanel.h"
#include "app/settings/SettingsPanel.h"
#include "app/shell/ElidedLabel.h"
#include "app/shell/PlayerBar.h"
#include "app/services/SingleInstance.h"
#include "app/shell/StatusView.h"
#include "core/save/BatchOutputFolders.h"

#include "tests/app/ProgramRun.h"
#include "tests/support/WindowUnderTest.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedEnv.h"
#include "platform/files/PrivateTempDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace aurel {
namespace {

QStringList tabTexts(const QTabWidget* tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// Runs the layout requests that a change of a label's size posts, level by level up
// to the window (each level posts the next), and what the window does with the result.
void settleLayouts()
{
    constexpr int kNestingDepth = 32; // far more levels than the window's widget tree has
    for (int level = 0; level < kNestingDepth; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    test::waitForPostedEvents();
}

// A partial copy last written `ageSeconds` ago, as a killed save leaves it.
void writeAged(const QString& path, int ageSeconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("partial");
    ASSERT_TRUE(file.flush()); // a write at close would make it young again
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

// Every test runs as its own user: the window's single-instance socket and settings
// are private to it.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(user.isValid());
        user.applyToThisProcess();
    }

    test::PrivateUser user;
};

TEST_F(MainWindowTest, TheWindowShowsItsHeaderTabsPlayPageAndQueue)
{
    test::WindowUnderTest window{Application::InstanceRule::Guarded};
    ASSERT_FALSE(window.isDuplicate());
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("奥瑞播放器 v2.1.7"));
    EXPECT_EQ(window.size(), QSize(1180, 720));
    EXPECT_FALSE(window.windowIcon().isNull()) << "the app icon resource is linked in";
    EXPECT_NE(window.findChild<QLabel*>(QStringLiteral("badge")), nullptr) << "the round badge leads the header";

    auto* mainTabs = window.findChild<QTabWidget*>(QStringLiteral("mainTabs"));
    ASSERT_NE(mainTabs, nullptr);
    EXPECT_EQ(tabTexts(mainTabs),
              QStringList({QString::fromUtf8("▶ 播放"), QString::fromUtf8("🎼 批量转换"), QString::fromUtf8("⚙️ 设置")}));
    auto* sideTabs = window.findChild<QTabWidget*>(QStringLiteral("sideTabs"));
    ASSERT_NE(sideTabs, nullptr);
    EXPECT_EQ(tabTexts(sideTabs), QStringList({QString::fromUtf8("🎵 播放队列"), QString::fromUtf8("📃 歌词")}));

    // The play page holds the now-playing view above the side tabs and the player bar
    // below them.
    QWidget* playPage = mainTabs->widget(0);
    auto* status = playPage->findChild<StatusView*>();
    auto* bar = playPage->findChild<PlayerBar*>();
    ASSERT_NE(status, nullptr);
    ASSERT_NE(bar, nullptr);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }));
    EXPECT_LT(status->mapTo(playPage, QPoint()).y(), sideTabs->mapTo(playPage, QPoint()).y());
    EXPECT_LT(sideTabs->mapTo(playPage, QPoint()).y(), bar->mapTo(playPage, QPoint()).y());

    auto* queueList = window.findChild<QListWidget*>(QStringLiteral("queueList"));
    ASSERT_NE(queueList, nullptr);
    EXPECT_EQ(queueList->count(), 0) << "no saved queue, no rows";
    EXPECT_EQ(queueList->dragDropMode(), QAbstractItemView::InternalMove) << "rows are reordered by dragging";
    EXPECT_EQ(queueList->contextMenuPolicy(), Qt::CustomContextMenu);

    // The web-site button cannot be clicked while no site is set.
    for (const char* name : {"webButton"}) {
        auto* button = window.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_FALSE(button->isEnabled()) << name;
    }
    auto* lyricsWindowButton = window.findChild<QPushButton*>(QStringLiteral("lyricsWindowButton"));
    ASSERT_NE(lyricsWindowButton, nullptr);
    EXPECT_TRUE(lyricsWindowButton->isEnabled()) << "the floating lyrics window opens from it";
    auto* updateButton = window.findChild<QPushButton*>(QStringLiteral("updateButton"));
    ASSERT_NE(updateButton, nullptr);
    EXPECT_TRUE(updateButton->isEnabled());
    EXPECT_EQ(updateButton->text(), QString::fromUtf8("🔄 更新"));
    EXPECT_EQ(updateButton->toolTip(), QString::fromUtf8("检查新版本"));
    // The library panel leads the window; the conversion and settings tabs hold their
    // pages; the lyrics tab holds its hint row and the lyrics panel.
    auto* panel = window.findChild<LibraryPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_LT(panel->mapTo(&window, QPoint()).x(), mainTabs->mapTo(&window, QPoint()).x());
    EXPECT_NE(qobject_cast<ConvertPanel*>(mainTabs->widget(1)), nullptr);
    EXPECT_NE(qobject_cast<SettingsPanel*>(mainTabs->widget(2)), nullptr) << "the settings page is the tab \"⚙️ 设置\"";
    QWidget* lyricsPage = sideTabs->widget(1);
    EXPECT_NE(lyricsPage->findChild<LyricsPanel*>(), nullptr);
    EXPECT_NE(lyricsPage->findChild<QPushButton*>(QStringLiteral("lyricsWindowButton")), nullptr);
    EXPECT_GE(panel->width(), 300);
}

TEST_F(MainWindowTest, LongNamesAndStatusTextsNeverWidenTheWindow)
{
    test::WindowUnderTest window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int width = window.width();
    ASSERT_EQ(width, 1180);
    const int leastWidth = window.minimumSizeHint().width();

    // A 200-character file name, playing as entry 3 of 7, queued, and a 300-character
    // status: the window keeps the width the user gave it.
    const QString name = QString(196, QLatin1Char('n')) + QStringLiteral(".mp3");
    const QString path = user.root() + QStringLiteral("/music/") + name;
    DisplayState state;
    state.state = PlayState::Playing;
    state.path = path.toStdString();
    state.message = (QStringLiteral("✅ 已保存：") + QString(294, QLatin1Char('s'))).toStdString();
    state.index = 2;
    state.playlistSize = 7;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto* panel = window.findChild<LibraryPanel*>();
    panel->addPaths({path});
    panel->addToQueue(path);
    ASSERT_EQ(window.findChild<QListWidget*>(QStringLiteral("queueList"))->count(), 1);
    // The controller's own snapshots of the queue change first, then the long one.
    ASSERT_TRUE(test::waitForPostedEvents());
    window.onStateChanged(state);
    // The settings page shows a shared folder's path and the sharing log.
    auto* settings = window.findChild<SettingsPanel*>();
    settings->setShareDirText(QStringLiteral("/") + QString(250, QLatin1Char('d')));
    settings->appendShareLog(QString(300, QLatin1Char('l')));
    settleLayouts();

    EXPECT_EQ(window.width(), width);
    EXPECT_LE(window.minimumSizeHint().width(), leastWidth) << "the layout asks for no more room";
    auto* song = window.findChild<ElidedLabel*>(QStringLiteral("songLabel"));
    auto* status = window.findChild<ElidedLabel*>(QStringLiteral("statusLabel"));
    ASSERT_TRUE(song && status);
    EXPECT_EQ(song->text(), name + QStringLiteral("（3/7）")) << "the label keeps the whole text";
    EXPECT_TRUE(song->shownText().endsWith(QStringLiteral("n.mp3（3/7）"))) << "cut in the middle: "
                                                                          << song->shownText().toStdString();
    EXPECT_TRUE(song->isElided());
    EXPECT_LE(song->fontMetrics().horizontalAdvance(song->shownText()), song->contentsRect().width());
    EXPECT_TRUE(status->shownText().startsWith(QStringLiteral("✅ 已保存：sss"))) << "cut at its end";
    EXPECT_TRUE(status->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(status->text().size(), 300);
}

// A start removes what saves killed in earlier runs left: the old temporary files of the
// program's own pattern in the save folder and the private temporary folder, not a
// younger one (a save of a run still going).
TEST_F(MainWindowTest, AStartSweepsTheOldTemporaryFilesOfKilledSaves)
{
    const test::ScopedEnv home("HOME", QFile::encodeName(user.root()).constData());
    const QString music = user.root() + QStringLiteral("/Music");
    QDir().mkpath(music);
    const QString scratch = QString::fromStdString(privateTempDir());
    ASSERT_FALSE(scratch.isEmpty());
    const QString oldCopy = music + QStringLiteral("/.tmp_aurel_77_3_song_432Hz.flac");
    const QString youngCopy = music + QStringLiteral("/.tmp_aurel_77_4_song_432Hz.flac");
    const QString oldSegment = scratch + QStringLiteral("/aurel_seg_1_2_3_77.wav");
    writeAged(oldCopy, 7200);
    writeAged(youngCopy, 60);
    writeAged(oldSegment, 7200);

    test::WindowUnderTest window;

    // The save folder is swept before the temporary folder.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(oldSegment); }));
    EXPECT_FALSE(QFileInfo::exists(oldCopy));
    EXPECT_TRUE(QFileInfo::exists(youngCopy));
}

TEST_F(MainWindowTest, AWindowThatFindsTheRunningPlayerBuildsNothingAndAsksItToComeForward)
{
    SingleInstance running;
    ASSERT_TRUE(running.claim());
    ASSERT_TRUE(running.guarding());
    int asked = 0;
    QObject::connect(&running, &SingleInstance::activationRequested, [&] { ++asked; });

    test::WindowUnderTest window{Application::InstanceRule::Guarded};
    EXPECT_TRUE(window.isDuplicate());
    EXPECT_EQ(window.centralWidget(), nullptr) << "a duplicate builds no widgets";
    EXPECT_EQ(window.findChild<PlayerBar*>(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return asked == 1; })) << "the running player was asked to come forward";
}

TEST_F(MainWindowTest, ASecondStartOfTheProgramBringsTheMinimisedWindowBack)
{
    test::WindowUnderTest window{Application::InstanceRule::Guarded};
    ASSERT_FALSE(window.isDuplicate());
    window.showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return window.isMinimized(); }));

    test::ProgramRun second(user.environment());
    second.start({});
    ASSERT_TRUE(second.waitForExit()) << second.output().toStdString();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.output().contains(QStringLiteral("[boot] main: ctor done, duplicate=1\n")))
        << second.output().toStdString();

    EXPECT_TRUE(test::waitUntil([&] { return window.isVisible() && !window.isMinimized(); }))
        << "the running window is restored";
}

TEST_F(MainWindowTest, AnUnguardedWindowNeitherAnswersNorBecomesADuplicate)
{
    SingleInstance running;
    ASSERT_TRUE(running.claim());
    int asked = 0;
    QObject::connect(&running, &SingleInstance::activationRequested, [&] { ++asked; });

    test::WindowUnderTest probe;
    EXPECT_FALSE(probe.isDuplicate());
    EXPECT_NE(probe.findChild<PlayerBar*>(), nullptr);
    // A real second start asks after anything the probe sent.
    SingleInstance later;
    EXPECT_FALSE(later.claim());
    ASSERT_TRUE(test::waitUntil([&] { return asked >= 1; }));
    EXPECT_EQ(asked, 1) << "the running player was disturbed by the probe";
    EXPECT_TRUE(running.guarding());
}

// A batch killed mid-way in a folder other than ~/Music: the next start sweeps that
// folder too, as strictly as the save folder.
TEST_F(MainWindowTest, AStartSweepsTheTemporaryFilesAKilledBatchLeftInItsOwnFolder)
{
    const test::ScopedEnv home("HOME", QFile::encodeName(user.root()).constData());
    const QString batchFolder = user.root() + QStringLiteral("/converted");
    QDir().mkpath(batchFolder);
    rememberBatchOutputFolder(batchFolder);
    const QString oldCopy = batchFolder + QStringLiteral("/.tmp_aurel_77_3_song_432Hz.mp3");
    const QString youngCopy = batchFolder + QStringLiteral("/.tmp_aurel_77_4_song_432Hz.mp3");
    const QString notOurs = batchFolder + QStringLiteral("/.tmp_aurel_x_3_song_432Hz.mp3");
    writeAged(oldCopy, 7200);
    writeAged(youngCopy, 60);
    writeAged(notOurs, 7200);

    test::WindowUnderTest window;
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(oldCopy); }));
    EXPECT_TRUE(QFileInfo::exists(youngCopy)) << "a batch of a run still going";
    EXPECT_TRUE(QFileInfo::exists(notOurs)) << "only the program's exact pattern";
}

} // namespace
} // namespace aurel
