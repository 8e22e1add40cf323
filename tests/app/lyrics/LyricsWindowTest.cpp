/*
 * Drives a real LyricsWindow, and the main window that opens it, through their widgets and checks
 * both what is shown and what reaches the settings. WindowParts looks the widgets up by object
 * name, while stored() and store() go to the settings directly, so a test can plant a value before
 * a window is built or read one after a change. A restart is played by destroying one window and
 * building another: the settings folder of the fixture is then the link between the two. The later
 * tests cover clicks that ask to seek and the main window's button.
 */
#include "app/MainWindow.h"
#include "app/lyrics/LyricsPanel.h"
#include "app/lyrics/LyricsWindow.h"
#include "platform/settings/Settings.h"

#include "tests/support/WindowUnderTest.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtWait.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <memory>

namespace aurel {
namespace {

using test::u;

// The parts of a lyrics window a user sees and touches.
struct WindowParts {
    // Each lookup needs both the object name and the widget type to match and gives null
    // otherwise, which complete() turns into one check. The widgets stay owned by the window, so
    // the parts must not be used after it is gone.
    explicit WindowParts(LyricsWindow* window)
        : songLabel(window->findChild<QLabel*>(QStringLiteral("lyricsSongLabel")))
        , topmost(window->findChild<QCheckBox*>(QStringLiteral("lyricsTopmostBox")))
        , slider(window->findChild<QSlider*>(QStringLiteral("lyricsFontSlider")))
        , list(window->findChild<QListWidget*>(QStringLiteral("lyricsList")))
    {
    }
    bool complete() const { return songLabel && topmost && slider && list; }

    QLabel* songLabel;
    QCheckBox* topmost;
    QSlider* slider;
    QListWidget* list;
};

// Every test has settings of its own: the window keeps its font size, its place and
// whether it stays on top there.
class LyricsWindowTest : public ::testing::Test {
protected:
    // Windows are locals of the test bodies, so they are destroyed before this member, and
    // whatever they write on the way out still goes to the private folder.
    test::PrivateSettingsFolder settings;
};

// Asks for the settings on each call, so it can be used while a window is alive. A key that was
// not written gives an invalid QVariant, whose toInt() is 0.
QVariant stored(const char* key)
{
    return openSettings()->value(QLatin1String(key));
}

void store(const char* key, const QVariant& value)
{
    openSettings()->setValue(QLatin1String(key), value);
}

TEST_F(LyricsWindowTest, ANewWindowNamesNoSongAndTheTitleFollowsTheSongName)
{
    LyricsWindow window;
    const WindowParts parts(&window);
    ASSERT_TRUE(parts.complete());
    EXPECT_TRUE(window.isWindow()) << "a window of its own";
    EXPECT_EQ(window.windowTitle(), u("📃 歌词 — 奥瑞播放器"));
    EXPECT_EQ(parts.songLabel->text(), u("未选择歌曲"));
    EXPECT_EQ(window.minimumSize(), QSize(360, 300));
    EXPECT_EQ(parts.topmost->text(), u("置顶"));
    EXPECT_FALSE(parts.topmost->isChecked());
    EXPECT_EQ(parts.slider->minimum(), 11);
    EXPECT_EQ(parts.slider->maximum(), 28);
    EXPECT_EQ(parts.slider->value(), 16) << "the default size";
    EXPECT_EQ(parts.list->font().pointSize(), 16);

    window.setSongName(u("周杰伦 - 晴天.flac"));
    EXPECT_EQ(window.windowTitle(), u("📃 歌词 — 周杰伦 - 晴天.flac"));
    EXPECT_EQ(parts.songLabel->text(), u("周杰伦 - 晴天.flac"));
    // An empty name brings back both starting texts, so the name of the last song does not linger
    // in the title or the label.
    window.setSongName(QString());
    EXPECT_EQ(window.windowTitle(), u("📃 歌词 — 奥瑞播放器"));
    EXPECT_EQ(parts.songLabel->text(), u("未选择歌曲"));

    // The main window is its parent; it still floats on its own.
    QWidget owner;
    // The owner is declared first and so destroyed last. In the other order the parent would
    // delete a child that lives on the stack.
    LyricsWindow owned(&owner);
    EXPECT_TRUE(owned.isWindow()) << "a top-level window even with a parent";
}

TEST_F(LyricsWindowTest, AStoredFontSizeIsShownWithinTheSlidersRangeAndTheChangeIsKept)
{
    // Values outside 11 to 28 go to the nearer end: 40 shows as 28 and 3 as 11, while 22 is kept.
    // Text that is no number ends at 11, the low end, and not at the default of 16.
    const struct {
        QVariant stored;
        int shown;
    } cases[] = {{40, 28}, {22, 22}, {3, 11}, {u("garbage"), 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        store("lyricsFontPx", c.stored);
        LyricsWindow window;
        const WindowParts parts(&window);
        ASSERT_TRUE(parts.complete());
        EXPECT_EQ(parts.slider->value(), c.shown);
        EXPECT_EQ(parts.list->font().pointSize(), c.shown) << "the lyrics are drawn at the slider's size";
    }
    // Merely building the window replaces the stored 40 by 28; the slider is not touched before
    // the first check.
    store("lyricsFontPx", 40);
    {
        LyricsWindow window;
        EXPECT_EQ(stored("lyricsFontPx").toInt(), 28) << "the size shown is the size kept";
        // setValue() emits its change signal before it returns, so the store and the font can be
        // read straight afterwards, without waiting.
        WindowParts(&window).slider->setValue(19);
        EXPECT_EQ(stored("lyricsFontPx").toInt(), 19);
        EXPECT_EQ(WindowParts(&window).list->font().pointSize(), 19);
    }
    // The first window is gone by now, so 19 can only come from the settings.
    LyricsWindow reopened;
    EXPECT_EQ(WindowParts(&reopened).slider->value(), 19);
}

TEST_F(LyricsWindowTest, StayingOnTopKeepsAVisibleWindowVisibleAndSurvivesARestart)
{
    {
        LyricsWindow window;
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
        WindowParts(&window).topmost->click();
        EXPECT_TRUE(window.isVisible()) << "changing the flag hides a window; it is shown again";
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(stored("lyricsTopmost").toInt(), 1);
    }
    {
        // This window is not shown at any point: it checks that the stored choice sets the box and
        // the flag without making the window appear.
        LyricsWindow restarted;
        EXPECT_TRUE(WindowParts(&restarted).topmost->isChecked());
        EXPECT_TRUE(restarted.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(restarted.isVisible()) << "a hidden window is not shown by the stored choice";
        WindowParts(&restarted).topmost->click();
        EXPECT_FALSE(restarted.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(stored("lyricsTopmost").toInt(), 0);
    }
    // The stored value is compared with exactly 1 and not tested for being non-zero: 2 and -1
    // leave the box unchecked just as a text does.
    for (const QVariant& other : {QVariant(2), QVariant(u("yes")), QVariant(-1)}) {
        store("lyricsTopmost", other);
        LyricsWindow window;
        EXPECT_FALSE(WindowParts(&window).topmost->isChecked()) << "only 1 means on top";
    }
}

TEST_F(LyricsWindowTest, AClickOnATimedLineAsksToSeekThere)
{
    LyricsWindow window;
    window.resize(520, 620);
    window.show();
    const WindowParts parts(&window);
    ASSERT_TRUE(parts.complete());
    QSignalSpy seeks(&window, &LyricsWindow::seekRequested);
    // The lambda returns nothing because ASSERT needs that; a failed ASSERT leaves the lambda
    // only, not the test. The list has to be visible first, so that the row has a place on screen
    // to click.
    const auto click = [&](int row) {
        ASSERT_TRUE(test::waitUntil([&] { return parts.list->isVisible(); }));
        QListWidgetItem* item = parts.list->item(row);
        ASSERT_NE(item, nullptr);
        // Item views take their mouse events in the viewport, and visualItemRect() is given in the
        // viewport's coordinates, so the two fit without mapping.
        QTest::mouseClick(parts.list->viewport(), Qt::LeftButton, {}, parts.list->visualItemRect(item).center());
    };
    window.setLines({{1000, "one"}, {83450, "two"}});
    click(1);
    ASSERT_EQ(seeks.count(), 1);
    // Lines carry milliseconds and the signal carries seconds: 83450 becomes 83.45.
    EXPECT_DOUBLE_EQ(seeks.at(0).at(0).toDouble(), 83.45);

    // Lines that all stand at 0 count as untimed. The second row is clicked as before, and the
    // count staying at 1 shows that no second signal came.
    window.setLines({{0, "plain"}, {0, "words"}});
    click(1);
    EXPECT_EQ(seeks.count(), 1) << "untimed lyrics have nowhere to seek to";

    window.setPosition(0);
    window.setLines({});
    EXPECT_TRUE(parts.list->isHidden());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lyricsEmpty"))->text(),
              u("这首歌暂时没有歌词（同目录放同名 .lrc 即可显示）"));
}

// The lyrics window of the main window: opened from the lyrics tab's button, kept when
// closed, and put back where the user left it by the next run.
TEST_F(LyricsWindowTest, TheMainWindowOpensItAndItComesBackWhereItWasLeft)
{
    // Differs from the 520 by 620 of a first opening in size as well, so a window that fell back
    // to its default would be noticed.
    const QRect left(QPoint(140, 90), QSize(600, 480));
    {
        test::WindowUnderTest main;
        main.show();
        auto* button = main.findChild<QPushButton*>(QStringLiteral("lyricsWindowButton"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(main.findChild<LyricsWindow*>(), nullptr) << "made on first use";
        button->click();
        auto* window = main.findChild<LyricsWindow*>();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }));
        EXPECT_EQ(window->size(), QSize(520, 620)) << "no stored geometry yet";
        EXPECT_EQ(window->windowTitle(), u("📃 歌词 — 奥瑞播放器")) << "nothing plays";

        window->setGeometry(left);
        WindowParts(window).slider->setValue(23);
        window->close();
        EXPECT_FALSE(window->isVisible());
        button->click();
        // The same pointer means the same object, so the second click on the button showed the
        // hidden window and did not build another.
        EXPECT_EQ(main.findChild<LyricsWindow*>(), window) << "closing only hid it";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->geometry(), left);
        window->close();
    }

    // The first main window and its lyrics window were destroyed with the block above. Place, size
    // and font size therefore have to come from the settings.
    test::WindowUnderTest restarted;
    restarted.show();
    restarted.findChild<QPushButton*>(QStringLiteral("lyricsWindowButton"))->click();
    auto* window = restarted.findChild<LyricsWindow*>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->geometry(), left) << "where it was left";
    const WindowParts parts(window);
    EXPECT_EQ(parts.slider->value(), 23);
    EXPECT_EQ(parts.list->font().pointSize(), 23);
}

} // namespace
} // namespace aurel
