/*
 * Exercises the player bar as its owner would: state goes in through the setters, and requests
 * come out as signals caught by QSignalSpy. The tests find the widgets by object name, press or
 * drag them, and read texts and values back. Two inputs decide what is enabled: having a song
 * allows saving, while seeking needs a song and a known duration. The slider works in thousandths
 * of the duration, so the expected handle positions and seek times are converted between 0 to 1000
 * and seconds.
 */
#include "app/shell/PlayerBar.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <cstdlib>
#include <memory>

namespace aurel {
namespace {

class PlayerBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bar = std::make_unique<PlayerBar>();
        bar->show();
    }

    template <class T>
    T* child(const char* name) const
    {
        T* found = bar->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QSlider* slider() const { return child<QSlider>("seekSlider"); }
    QString labelText(const char* name) const { return child<QLabel>(name)->text(); }
    QComboBox* formats() const { return child<QComboBox>("formatCombo"); }
    QComboBox* qualities() const { return child<QComboBox>("qualityCombo"); }

    std::unique_ptr<PlayerBar> bar;
};

// The share of an icon's pixels that are drawn (alpha above half), and the icon
// mirrored left to right.
double inkShare(const QImage& image)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    // The cast comes before the division; with whole numbers the share would be 0 for all but a
    // fully drawn image. For 20 by 20 pixels, a share above 0.2 means at least 81 drawn pixels.
    return double(ink) / (image.width() * image.height());
}

TEST_F(PlayerBarTest, PreviousAndNextAreDrawnLargeAndPointTheirWay)
{
    const QSize size(20, 20);
    // A device pixel ratio of 1.0 is asked for so that the image is 20 by 20 pixels on a
    // high-density screen too.
    auto drawn = [&](const char* name) {
        return button(name)->icon().pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage previous = drawn("prevButton");
    const QImage next = drawn("nextButton");
    ASSERT_EQ(next.size(), size);
    EXPECT_EQ(button("prevButton")->iconSize(), size);
    EXPECT_TRUE(button("prevButton")->text().isEmpty()) << "the icon, not a glyph of the emoji font";
    EXPECT_GT(inkShare(next), 0.2) << "a readable shape, not a dot";
    EXPECT_GT(inkShare(previous), 0.2);

    // The triangles narrow towards the way the button moves.
    auto columnInk = [](const QImage& image, int x) {
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            ink += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        return ink;
    };
    // The columns are mirror pairs in a 20 pixel width: 19 - 10 = 9 and 19 - 14 = 5. An arrow has
    // more drawn pixels near its wide base than towards its tip.
    EXPECT_GT(columnInk(next, 10), columnInk(next, 14)) << "next points right";
    EXPECT_GT(columnInk(previous, 9), columnInk(previous, 5)) << "previous points left";
    int differing = 0;
    const QImage mirrored = next.mirrored(true, false);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            differing += std::abs(qAlpha(previous.pixel(x, y)) - qAlpha(mirrored.pixel(x, y))) > 64 ? 1 : 0;
    // Smoothed edges may differ slightly: a pixel counts only when its alpha is off by more than
    // 64, and up to 7 of the 400 may be.
    EXPECT_LT(differing, 8) << "previous is next mirrored";
}

TEST(PlayerBarTime, TimesReadAsMinutesAndSecondsOrHours)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded to the nearest whole before they are split, which is why 3599.5 becomes
    // 3600 and takes the hour form, while 3599.4 stays at 59:59. 3725.4 rounds to 3725 = 1 * 3600
    // + 2 * 60 + 5. Hours are not wrapped: 360000 / 3600 = 100. Negative and not-a-number input
    // reads as zero.
    const Case cases[] = {
        {0, "00:00"},
        {-5, "00:00"},
        {0.49, "00:00"},
        {0.5, "00:01"},
        {59.4, "00:59"},
        {59.5, "01:00"},
        {61, "01:01"},
        {599, "09:59"},
        {3599.4, "59:59"},
        {3599.5, "01:00:00"},
        {3600, "01:00:00"},
        {3725.4, "01:02:05"},
        {36000 * 10.0, "100:00:00"},
        {std::nan(""), "00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerBar::fmtTime(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST_F(PlayerBarTest, StartsWithNothingToSeekOrSave)
{
    EXPECT_EQ(button("prevButton")->toolTip(), QStringLiteral("上一首"));
    EXPECT_EQ(button("playButton")->text(), QStringLiteral("⏯ 播放"));
    EXPECT_EQ(button("nextButton")->toolTip(), QStringLiteral("下一首"));
    EXPECT_EQ(button("modeButton")->text(), QStringLiteral("🎵 432Hz 变调"));
    EXPECT_EQ(button("orderButton")->text(), QStringLiteral("🔁 顺序"));
    EXPECT_EQ(button("saveButton")->text(), QStringLiteral("💾 保存 432Hz"));
    EXPECT_EQ(button("openDirButton")->text(), QStringLiteral("📂 打开保存目录"));
    EXPECT_EQ(labelText("positionLabel"), QStringLiteral("00:00"));
    EXPECT_EQ(labelText("durationLabel"), QStringLiteral("00:00"));
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_FALSE(button("saveButton")->isEnabled());
    EXPECT_EQ(slider()->minimum(), 0);
    EXPECT_EQ(slider()->maximum(), 1000);
    EXPECT_EQ(slider()->orientation(), Qt::Horizontal);

    const QStringList formatTexts{QStringLiteral("同原格式"), ".wav", ".m4a", ".mp3", ".flac", ".ogg", ".aac",
                                  ".opus", ".wma"};
    ASSERT_EQ(formats()->count(), formatTexts.size());
    for (int i = 0; i < formatTexts.size(); ++i)
        EXPECT_EQ(formats()->itemText(i), formatTexts[i]);
    EXPECT_EQ(bar->selectedFormat(), QStringLiteral("同原格式"));

    // The number beside each text is the item's data: a bit rate in bits per second, except 0 for
    // following the source and -1 for lossless. The order matters, since the save test picks
    // entries by index.
    const std::pair<const char*, int> qualityItems[] = {
        {"智能音质（跟源码率）", 0}, {"无损", -1},          {"320k 高保真", 320000},
        {"256k 优秀", 256000},        {"192k 良好", 192000}, {"128k 一般", 128000},
    };
    ASSERT_EQ(qualities()->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(qualities()->itemText(i), QString::fromUtf8(qualityItems[i].first));
        EXPECT_EQ(qualities()->itemData(i).toInt(), qualityItems[i].second);
    }
    EXPECT_EQ(qualities()->currentIndex(), 0);
}

TEST_F(PlayerBarTest, EachButtonAsksForItsOwnAction)
{
    QSignalSpy play(bar.get(), &PlayerBar::togglePlayRequested);
    QSignalSpy mode(bar.get(), &PlayerBar::toggleModeRequested);
    QSignalSpy prev(bar.get(), &PlayerBar::prevRequested);
    QSignalSpy next(bar.get(), &PlayerBar::nextRequested);
    QSignalSpy order(bar.get(), &PlayerBar::modeCycleRequested);
    QSignalSpy openDir(bar.get(), &PlayerBar::openSaveDirRequested);
    QSignalSpy save(bar.get(), &PlayerBar::saveRequested);
    QSignalSpy seek(bar.get(), &PlayerBar::seekRequested);

    const std::pair<const char*, QSignalSpy*> cases[] = {
        {"playButton", &play}, {"modeButton", &mode},   {"prevButton", &prev},
        {"nextButton", &next}, {"orderButton", &order}, {"openDirButton", &openDir},
    };
    for (const auto& [name, expected] : cases) {
        button(name)->click();
        // Every spy is checked after every click, so a button wired to two of these signals is
        // caught. The names can be compared as pointers because both loops read the same array
        // entries.
        for (const auto& [otherName, spy] : cases)
            EXPECT_EQ(spy->count(), otherName == name ? 1 : 0) << "after clicking " << name << ": " << otherName;
        expected->clear();
    }
    EXPECT_EQ(save.count(), 0);
    EXPECT_EQ(seek.count(), 0);
}

TEST_F(PlayerBarTest, SlotsShowTheStateTheyAreGiven)
{
    bar->setPlayingState(true);
    EXPECT_EQ(button("playButton")->text(), QStringLiteral("⏸ 暂停"));
    bar->setPlayingState(false);
    EXPECT_EQ(button("playButton")->text(), QStringLiteral("⏯ 播放"));
    bar->setModeState(true);
    EXPECT_EQ(button("modeButton")->text(), QStringLiteral("🔊 原样播放"));
    bar->setModeState(false);
    EXPECT_EQ(button("modeButton")->text(), QStringLiteral("🎵 432Hz 变调"));
    bar->setPlayModeText(QStringLiteral("🔀 随机"));
    EXPECT_EQ(button("orderButton")->text(), QStringLiteral("🔀 随机"));
}

// Lossless needs a lossless container: anything but FLAC and WAV is switched to FLAC,
// visibly, and the request carries bit rate 0.
TEST_F(PlayerBarTest, SaveAsksForTheChosenFormatAndQuality)
{
    struct Case {
        const char* format;
        int qualityIndex;
        const char* expectedExt;
        int expectedBitrate;
    };
    // qualityIndex 1 is the lossless entry. For .mp3 with it, the request must carry .flac and 0,
    // and the combo must read .flac afterwards; .wav with it stays .wav. A rate of 0 also goes out
    // for the first entry, so the rate alone does not tell the two apart.
    const Case cases[] = {
        {"同原格式", 0, "同原格式", 0},
        {"同原格式", 1, ".flac", 0},
        {".mp3", 1, ".flac", 0},
        {".m4a", 1, ".flac", 0},
        {".wav", 1, ".wav", 0},
        {".flac", 1, ".flac", 0},
        {".mp3", 2, ".mp3", 320000},
        {".opus", 5, ".opus", 128000},
        {".ogg", 3, ".ogg", 256000},
        {".aac", 4, ".aac", 192000},
    };
    bar->setHasSong(true);
    ASSERT_TRUE(button("saveButton")->isEnabled());
    QSignalSpy save(bar.get(), &PlayerBar::saveRequested);
    for (const auto& c : cases) {
        const QString name = QStringLiteral("%1 with quality %2").arg(QString::fromUtf8(c.format)).arg(c.qualityIndex);
        // Set anew in each row because a lossless row may leave the combo on .flac. From the
        // second lossless row on, the quality index does not change, so the switch to FLAC has to
        // happen on the save click and not only on a change of quality.
        bar->setFormat(QString::fromUtf8(c.format));
        ASSERT_EQ(bar->selectedFormat(), QString::fromUtf8(c.format)) << name.toStdString();
        qualities()->setCurrentIndex(c.qualityIndex);
        save.clear();
        button("saveButton")->click();
        ASSERT_EQ(save.count(), 1) << name.toStdString();
        EXPECT_EQ(save[0][0].toString(), QString::fromUtf8(c.expectedExt)) << name.toStdString();
        EXPECT_EQ(save[0][1].toInt(), c.expectedBitrate) << name.toStdString();
        EXPECT_EQ(bar->selectedFormat(), QString::fromUtf8(c.expectedExt))
            << name.toStdString() << ": the combo shows the format that is written";
    }
}

TEST_F(PlayerBarTest, UnknownFormatTextKeepsTheCurrentChoice)
{
    bar->setFormat(QStringLiteral(".mp3"));
    bar->setFormat(QStringLiteral(".xyz"));
    bar->setFormat(QString());
    EXPECT_EQ(bar->selectedFormat(), QStringLiteral(".mp3"));
}

TEST_F(PlayerBarTest, ProgressMovesTheHandleAndTheTimes)
{
    bar->setHasSong(true);
    bar->setProgress(30, 120);
    EXPECT_TRUE(slider()->isEnabled());
    EXPECT_EQ(slider()->value(), 250);
    EXPECT_EQ(labelText("positionLabel"), QStringLiteral("00:30"));
    EXPECT_EQ(labelText("durationLabel"), QStringLiteral("02:00"));

    // 125 / 120 * 1000 would be about 1042, past the slider's maximum. Only the handle is held at
    // the end; the label still shows the 125 seconds given.
    bar->setProgress(125, 120);
    EXPECT_EQ(slider()->value(), 1000) << "a position past the end stops at the end";
    EXPECT_EQ(labelText("positionLabel"), QStringLiteral("02:05"));

    bar->setProgress(3725.4, 7200);
    EXPECT_EQ(slider()->value(), 517);
    EXPECT_EQ(labelText("positionLabel"), QStringLiteral("01:02:05"));
    EXPECT_EQ(labelText("durationLabel"), QStringLiteral("02:00:00"));

    // The spy is created after the earlier updates, and the slider value does change here, from
    // 517 to 500, so a seek wired to value changes would show up.
    QSignalSpy seek(bar.get(), &PlayerBar::seekRequested);
    bar->setProgress(60, 120);
    EXPECT_EQ(seek.count(), 0) << "a state update never seeks";
}

TEST_F(PlayerBarTest, UnknownDurationShowsUnknownAndAllowsSavingButNotSeeking)
{
    // A real duration comes first, so the zero that follows has to undo it: slider off, position
    // back to 00:00 although 5 was passed in.
    bar->setProgress(10, 100);
    bar->setProgress(5, 0);
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_EQ(labelText("positionLabel"), QStringLiteral("00:00"));
    EXPECT_EQ(labelText("durationLabel"), QStringLiteral("未知"));

    bar->setHasSong(true);
    EXPECT_FALSE(slider()->isEnabled()) << "nothing to seek in without a duration";
    EXPECT_TRUE(button("saveButton")->isEnabled());

    bar->setProgress(5, 100);
    bar->setHasSong(true);
    EXPECT_TRUE(slider()->isEnabled());
    bar->setHasSong(false);
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_FALSE(button("saveButton")->isEnabled());

    QSignalSpy seek(bar.get(), &PlayerBar::seekRequested);
    bar->setProgress(0, 0);
    // Setting the handle down, moving it and letting go makes QSlider emit the same pressed, moved
    // and released signals as a mouse drag.
    slider()->setSliderDown(true);
    slider()->setSliderPosition(400);
    slider()->setSliderDown(false);
    EXPECT_EQ(seek.count(), 0) << "releasing without a known duration asks for nothing";
    EXPECT_EQ(labelText("positionLabel"), QStringLiteral("00:00"));
}

// Each bar seeks in its own song: a window built beside another (a second start, a
// test's second window) must not take the first one's duration.
TEST_F(PlayerBarTest, ASecondBarSeeksOnlyInTheDurationItWasGiven)
{
    bar->setHasSong(true);
    bar->setProgress(10, 200);

    PlayerBar other;
    other.show();
    auto* otherSlider = other.findChild<QSlider*>(QStringLiteral("seekSlider"));
    ASSERT_NE(otherSlider, nullptr);
    other.setHasSong(true);
    EXPECT_FALSE(otherSlider->isEnabled()) << "no duration was given to this bar";
    QSignalSpy seek(&other, &PlayerBar::seekRequested);
    otherSlider->setSliderDown(true);
    otherSlider->setSliderPosition(500);
    otherSlider->setSliderDown(false);
    EXPECT_EQ(seek.count(), 0);

    other.setProgress(0, 0);
    EXPECT_TRUE(slider()->isEnabled()) << "the first bar keeps its own duration";
    QSignalSpy firstSeek(bar.get(), &PlayerBar::seekRequested);
    slider()->setSliderDown(true);
    slider()->setSliderPosition(500);
    slider()->setSliderDown(false);
    ASSERT_EQ(firstSeek.count(), 1);
    EXPECT_DOUBLE_EQ(firstSeek[0][0].toDouble(), 100.0);
}

// While the user holds the handle, state snapshots keep arriving; the handle and the
// times stay under the user's control and only the release seeks.
TEST_F(PlayerBarTest, DraggingKeepsTheHandleUntilReleaseThenSeeksOnce)
{
    bar->setHasSong(true);
    bar->setProgress(10, 200);
    QSignalSpy seek(bar.get(), &PlayerBar::seekRequested);

    slider()->setSliderDown(true);
    slider()->setSliderPosition(750);
    // 750 / 1000 * 200 = 150 seconds, shown as 02:30, before any seek has been asked for.
    EXPECT_EQ(labelText("positionLabel"), QStringLiteral("02:30")) << "the label follows the handle";

    // These two would put the handle at 55 and 60 if they were applied during the drag.
    bar->setProgress(11, 200);
    bar->setProgress(12, 200);
    EXPECT_EQ(slider()->value(), 750);
    EXPECT_EQ(labelText("positionLabel"), QStringLiteral("02:30"));
    EXPECT_EQ(seek.count(), 0);

    slider()->setSliderDown(false);
    ASSERT_EQ(seek.count(), 1);
    EXPECT_DOUBLE_EQ(seek[0][0].toDouble(), 150.0);

    bar->setProgress(150.2, 200);
    // 150.2 / 200 * 1000 = 751, one step past the release point, so the update is seen to take
    // effect.
    EXPECT_EQ(slider()->value(), 751) << "after the release the player's position leads again";
    EXPECT_EQ(seek.count(), 1);
}

TEST_F(PlayerBarTest, FormatTooltipNamesTheSourceFormat)
{
    struct Case {
        const char* path;
        const char* ext;
    };
    // The extension is taken from the last dot of the file name and lower-cased, so a.b.M4A gives
    // .m4a. A dot in a folder name does not count: /home/u/v1.0/noext has no extension and is
    // shown as .wav, like an empty path.
    const Case cases[] = {
        {"", ".wav"},
        {"/home/u/Music/Song.FLAC", ".flac"},
        {"/home/u/Music/a.b.M4A", ".m4a"},
        {"/home/u/Music/noext", ".wav"},
        {"/home/u/v1.0/noext", ".wav"},
    };
    // The part about the current source is absent until setSourceExt has been called for the first
    // time.
    EXPECT_EQ(formats()->toolTip(), QStringLiteral("同原格式 = 输入什么格式就输出什么格式"));
    for (const auto& c : cases) {
        bar->setSourceExt(QString::fromUtf8(c.path));
        EXPECT_EQ(formats()->toolTip(),
                  QStringLiteral("同原格式 = 输入什么格式就输出什么格式（当前源 %1）").arg(QLatin1String(c.ext)))
            << c.path;
    }
}

} // namespace
} // namespace aurel
