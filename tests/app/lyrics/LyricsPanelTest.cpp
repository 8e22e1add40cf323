/*
 * Drives the lyrics panel directly with lines and positions, without a player or a lookup, and
 * reads the result from its widgets. setLines() replaces the content and drops the highlight,
 * setPosition() then picks the row to highlight, and a click on a timed line emits lineActivated
 * with that line's time in milliseconds. Lyrics whose lines are all at 0 count as untimed: they
 * get no highlight and no jump.
 */
#include "app/lyrics/LyricsPanel.h"

#include "tests/support/QtWait.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace aurel {
namespace {

using test::u;

// Times are in milliseconds, and each text repeats its time, so 5000 gives "line at 5000" and a
// row can be recognised by what it shows.
std::vector<lyrics::Line> linesAt(std::initializer_list<int> times)
{
    std::vector<lyrics::Line> lines;
    for (int ms : times)
        lines.push_back({ms, "line at " + std::to_string(ms)});
    return lines;
}

// The panel as the user sees it, in a shown window of its own.
class LyricsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel.resize(420, 300);
        panel.show();
        list = panel.findChild<QListWidget*>(QStringLiteral("lyricsList"));
        empty = panel.findChild<QLabel*>(QStringLiteral("lyricsEmpty"));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(empty, nullptr);
    }

    // The rows drawn bold in the highlight colour (the line being sung).
    std::vector<int> highlighted() const
    {
        std::vector<int> rows;
        for (int row = 0; row < list->count(); ++row) {
            const QListWidgetItem* item = list->item(row);
            // Weight and colour must both fit. A row that is bold in another colour is left out
            // here but still counted by boldRows(), so comparing the two finds a former line that
            // was only half reset.
            if (item->font().weight() == QFont::Bold && item->foreground().color().name() == u("#b39dff"))
                rows.push_back(row);
        }
        return rows;
    }
    int boldRows() const
    {
        int bold = 0;
        for (int row = 0; row < list->count(); ++row)
            bold += list->item(row)->font().weight() == QFont::Bold ? 1 : 0;
        return bold;
    }

    LyricsPanel panel;
    QListWidget* list = nullptr;
    QLabel* empty = nullptr;
};

TEST_F(LyricsPanelTest, WithoutLinesTheHintStandsInPlaceOfTheList)
{
    EXPECT_TRUE(list->isHidden()) << "a new panel is empty";
    EXPECT_EQ(empty->text(), u("这首歌暂时没有歌词（同目录放同名 .lrc 即可显示）"));

    panel.setLines(linesAt({0, 1000}), QString());
    EXPECT_FALSE(list->isHidden());
    EXPECT_TRUE(empty->isHidden());
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), u("line at 1000"));

    panel.setLines({}, u("这首歌没有歌词（纯音乐或未收录）· 同目录放同名 .lrc 也能显示"));
    EXPECT_TRUE(list->isHidden());
    EXPECT_FALSE(empty->isHidden());
    EXPECT_EQ(empty->text(), u("这首歌没有歌词（纯音乐或未收录）· 同目录放同名 .lrc 也能显示"));
    // A hint does not stick: a null one brings back the default text even after another was shown.
    panel.setLines({}, QString());
    EXPECT_EQ(empty->text(), u("这首歌暂时没有歌词（同目录放同名 .lrc 即可显示）"));
}

TEST_F(LyricsPanelTest, TheLineBeingSungIsHighlighted)
{
    // Positions are in seconds and lines in milliseconds. The row wanted is the last one whose
    // time is not after the position: 4.999 s is 4999 ms and stays on row 0, 5.0 s reaches row 1.
    // For lines at 0, 5000, 5000 and 9000, a position of 6.0 s leaves rows 0 to 2 as candidates
    // and picks 2.
    const struct {
        const char* what;
        std::vector<lyrics::Line> lines;
        double position;
        std::vector<int> rows;
    } cases[] = {
        {"the first line at 0", linesAt({0, 5000, 10000}), 0.0, {0}},
        {"just before the second line", linesAt({0, 5000, 10000}), 4.999, {0}},
        {"exactly at the second line", linesAt({0, 5000, 10000}), 5.0, {1}},
        {"between lines", linesAt({0, 5000, 10000}), 7.5, {1}},
        {"after the last line", linesAt({0, 5000, 10000}), 60.0, {2}},
        {"before the first line", linesAt({5000, 10000}), 2.0, {}},
        {"two lines at the same time: the later one", linesAt({0, 5000, 5000, 9000}), 6.0, {2}},
        {"untimed lyrics are never highlighted", linesAt({0, 0, 0}), 1.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        panel.setLines(c.lines, QString());
        // The panel is reused for all cases, so this also shows that nothing carries over from the
        // case before.
        EXPECT_TRUE(highlighted().empty()) << "new lines start without a highlight";
        panel.setPosition(c.position);
        EXPECT_EQ(highlighted(), c.rows);
        EXPECT_EQ(boldRows(), int(c.rows.size()));
    }
}

TEST_F(LyricsPanelTest, TheHighlightFollowsPlaybackAndIgnoresPositionsNoSongHas)
{
    panel.setLines(linesAt({0, 5000, 10000, 15000}), QString());
    panel.setPosition(6.0);
    ASSERT_EQ(highlighted(), std::vector<int>{1});
    panel.setPosition(11.0);
    EXPECT_EQ(highlighted(), std::vector<int>{2});
    EXPECT_EQ(boldRows(), 1) << "the former line is plain again";
    EXPECT_EQ(list->item(1)->foreground().color().name(), u("#cfc7e6"));

    // Two values are bad in less obvious ways: -0.0001 s would become 0 if cut to whole
    // milliseconds and light row 0, and 3.0e6 s is 3,000,000,000 ms, more than a 32-bit int holds.
    // One check after the loop is enough, as a highlight moved by one value would not be put back
    // by the others.
    for (const double bad : {std::nan(""), -1.0, -0.0001, std::numeric_limits<double>::infinity(), 3.0e6})
        panel.setPosition(bad);
    EXPECT_EQ(highlighted(), std::vector<int>{2}) << "a bad position moves nothing";

    panel.setPosition(1.0);
    EXPECT_EQ(highlighted(), std::vector<int>{0}) << "a seek back moves the highlight back";
}

TEST_F(LyricsPanelTest, TheFontSizeIsClampedAndKeepsTheHighlight)
{
    panel.setLines(linesAt({0, 5000}), QString());
    panel.setPosition(5.0);
    // The range is 10 to 40 with both ends included: 8 is raised to 10, 50 is lowered to 40, and
    // 10 and 40 pass unchanged.
    const struct {
        int asked;
        int stored;
    } cases[] = {{8, 10}, {50, 40}, {22, 22}, {10, 10}, {40, 40}};
    for (const auto& c : cases) {
        panel.setFontPx(c.asked);
        EXPECT_EQ(list->font().pointSize(), c.stored) << c.asked;
        // Rows carry fonts of their own, so the list's font alone would not show that existing
        // rows were resized, or that the bold weight survived on the right row.
        EXPECT_EQ(list->item(0)->font().pointSize(), c.stored) << c.asked;
        EXPECT_EQ(highlighted(), std::vector<int>{1}) << c.asked;
        EXPECT_EQ(list->item(0)->font().weight(), QFont::Normal) << c.asked;
    }
    // Relies on the last case of the table having set 40; a case added after it changes the size
    // expected here.
    panel.setLines(linesAt({0}), QString());
    EXPECT_EQ(list->item(0)->font().pointSize(), 40) << "new lines take the size set";
}

TEST_F(LyricsPanelTest, AClickOnATimedLineAsksToJumpThere)
{
    QSignalSpy jumps(&panel, &LyricsPanel::lineActivated);
    const auto click = [&](int row) {
        QListWidgetItem* item = list->item(row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    };
    panel.setLines(linesAt({0, 5000, 12340}), QString());
    // A row's rectangle is only worth clicking once the list is on screen.
    ASSERT_TRUE(test::waitUntil([&] { return list->isVisible(); }));
    click(2);
    click(0);
    ASSERT_EQ(jumps.count(), 2);
    EXPECT_EQ(jumps.at(0).at(0).toInt(), 12340);
    // Time 0 alone does not make a line untimed; here the other lines have times, so it is a real
    // target.
    EXPECT_EQ(jumps.at(1).at(0).toInt(), 0) << "the first line of timed lyrics is a place too";

    panel.setLines(linesAt({0, 0}), QString());
    click(1);
    // The spy is not cleared, so the count staying at 2 means that this click emitted nothing.
    EXPECT_EQ(jumps.count(), 2) << "untimed lyrics have nowhere to jump to";
}

TEST_F(LyricsPanelTest, TheFeedbackButtonInvitesAReportOrAnUploadAndAsksForTheMenu)
{
    auto* button = panel.findChild<QPushButton*>(QStringLiteral("lyricsFeedbackButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible()) << "under the list and under the hint alike";
    EXPECT_EQ(button->text(), u("上传这首的正确歌词 / 反馈歌词问题")) << "no lyrics: an upload first";
    panel.setLines(linesAt({0, 5000}), QString());
    EXPECT_EQ(button->text(), u("歌词不对？点这里反馈 / 上传正确歌词"));
    EXPECT_TRUE(button->isVisible());
    // The button's text depends on whether there are lines, not on which hint is passed.
    panel.setLines({}, u("hint"));
    EXPECT_EQ(button->text(), u("上传这首的正确歌词 / 反馈歌词问题"));

    QSignalSpy asked(&panel, &LyricsPanel::feedbackRequested);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
}

} // namespace
} // namespace aurel
