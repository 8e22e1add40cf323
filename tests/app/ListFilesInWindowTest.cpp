#include "app/MainWindow.h"
#include "app/library/LibraryPanel.h"
#include "app/shell/ElidedLabel.h"

#include "tests/app/ProgramRun.h"
#include "tests/support/WindowUnderTest.h"
#include "tests/support/BlockedFolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

namespace aurel {
namespace {

using test::writeAll;

using test::u;

QString statusText(const MainWindow& window)
{
    const auto* status = window.findChild<ElidedLabel*>(QStringLiteral("statusLabel"));
    return status ? status->text() : QString();
}

// Every test runs as its own user, with its data folder a level deeper than usual so
// that a test can make it refuse writes.
class ListFilesInWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(user.isValid());
        user.applyToThisProcess();
        data.emplace("AUREL_DATA_DIR", QFile::encodeName(dataDir()).constData());
        for (const char* name : {"a.mp3", "b.flac"}) {
            songs.append(user.root() + QStringLiteral("/music/") + QLatin1String(name));
            ASSERT_TRUE(writeAll(songs.back(), "the library only looks at names"));
        }
    }
    QString dataDir() const { return user.root() + QStringLiteral("/lists/data"); }

    test::PrivateUser user;
    std::optional<test::ScopedSwitch> data;
    QStringList songs;
};

// A library cut short: the window starts with the songs before the cut and says in its
// status line which file was damaged and where its copy is.
TEST_F(ListFilesInWindowTest, ADamagedLibraryIsSaidInTheStatusLineAtStart)
{
    const QString library = dataDir() + QStringLiteral("/library.json");
    ASSERT_TRUE(writeAll(library, "[\"" + songs[0].toUtf8() + "\",\"" + songs[1].toUtf8() + "\",\"/cut/off/he"));

    test::WindowUnderTest window;
    auto* panel = window.findChild<LibraryPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->allFiles(), songs) << "the songs before the cut";
    ASSERT_TRUE(test::waitForPostedEvents());
    const QString status = statusText(window);
    EXPECT_TRUE(status.startsWith(u("⚠ 列表文件已损坏：") + library)) << status.toStdString();
    EXPECT_TRUE(status.contains(u("已读出损坏前的 2 项"))) << status.toStdString();
    EXPECT_TRUE(status.endsWith(u("损坏的原文件已另存为 ") + library + QStringLiteral(".bak"))) << status.toStdString();
    EXPECT_TRUE(QFileInfo::exists(library + QStringLiteral(".bak")));
}

TEST_F(ListFilesInWindowTest, WholeListsSayNothingAtStart)
{
    test::WindowUnderTest window;
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_FALSE(statusText(window).contains(u("损坏"))) << statusText(window).toStdString();
}

// A change the disk refuses is still in memory at quit: the window asks before it ends.
// "取消" keeps it running so that the disk can be freed; once the list is written the quit
// goes ahead without a question; "仍要退出" ends it all the same.
TEST_F(ListFilesInWindowTest, AQuitWithAListTheDiskRefusesAsksFirst)
{
    const test::WriteBlock& block = test::kWriteBlocks[0]; // refused for root too
    test::WindowUnderTest window;
    auto* panel = window.findChild<LibraryPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(block.block(dataDir())) << block.what;
    panel->addToQueue(songs[0]);

    QString asked;
    test::answerNextModal<QMessageBox>([&](QMessageBox* box) {
        asked = box->text();
        QAbstractButton* cancel = test::buttonWithText(box, u("取消"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_NE(test::buttonWithText(box, u("仍要退出")), nullptr);
        cancel->click();
    });
    EXPECT_FALSE(window.quitProgram()) << "cancelled: the program runs on";
    EXPECT_TRUE(asked.contains(dataDir())) << asked.toStdString();
    EXPECT_TRUE(asked.contains(u("丢失尚未保存的改动"))) << asked.toStdString();

    test::answerNextModal<QMessageBox>([&](QMessageBox* box) { test::buttonWithText(box, u("仍要退出"))->click(); });
    EXPECT_TRUE(window.quitProgram()) << "the user chose to quit anyway";
}

TEST_F(ListFilesInWindowTest, AQuitAfterTheDiskTakesTheListAgainAsksNothing)
{
    const test::WriteBlock& block = test::kWriteBlocks[0];
    test::WindowUnderTest window;
    auto* panel = window.findChild<LibraryPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(block.block(dataDir()));
    panel->addToQueue(songs[0]);
    ASSERT_TRUE(block.unblock(dataDir()));

    EXPECT_TRUE(window.quitProgram()) << "the last write succeeded: no question";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QFile queue(dataDir() + QStringLiteral("/queue.json"));
    ASSERT_TRUE(queue.open(QIODevice::ReadOnly));
    EXPECT_TRUE(queue.readAll().contains(songs[0].toUtf8())) << "written on the way out";
}

} // namespace
} // namespace aurel
