/*
 * Drives the status view through its public setters and reads the result from its two labels. A
 * standing status replaces the one before it at once, while a notice covers the line for a limited
 * time and then gives way to the newest standing status. Texts must appear exactly as given, even
 * when they look like markup.
 */
#include "app/shell/StatusView.h"

#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>

namespace aurel {
namespace {

TEST(StatusView, StatusLineShowsOnlyTheLatestMessageAsWritten)
{
    StatusView view;
    // The labels are found by object name, so renaming them in the view makes these lookups return
    // null and the test stop here.
    auto* song = view.findChild<QLabel*>(QStringLiteral("songLabel"));
    auto* status = view.findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_TRUE(song && status);
    EXPECT_EQ(song->text(), QStringLiteral("未选择歌曲"));
    EXPECT_TRUE(status->text().isEmpty());

    view.setStatus(QStringLiteral("⏳ 全曲检测中，请耐心等待…"));
    view.setStatus(QStringLiteral("✅ 已保存"));
    EXPECT_EQ(status->text(), QStringLiteral("✅ 已保存")) << "a new message replaces the old one";
    view.setStatus(QString());
    EXPECT_TRUE(status->text().isEmpty()) << "an empty message clears the line";

    // File names come from outside; one that looks like markup is shown as it is.
    view.setSongName(QStringLiteral("<b>Live</b> <img src=x>.mp3"));
    view.setStatus(QStringLiteral("⚠ 无法打开 <i>a</i>.flac"));
    // text() returns the same string in every format, so only the format shows that a label will
    // not render "<b>" as bold.
    EXPECT_EQ(song->textFormat(), Qt::PlainText);
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_EQ(song->text(), QStringLiteral("<b>Live</b> <img src=x>.mp3"));
}

TEST(StatusView, ANoticeStaysReadableForAFewSecondsBeforeTheStandingStatusReturns)
{
    StatusView view;
    auto* status = view.findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_NE(status, nullptr);
    view.setStatus(QStringLiteral("▶ 440.0Hz→432Hz"));

    // Started before the notice goes up, so the measured time cannot come out shorter than the
    // time it was on screen.
    QElapsedTimer held;
    held.start();
    // The "%2" in the playlist's name would be taken for a place marker if QString::arg() were run
    // over the finished text.
    view.showNotice(QStringLiteral("✅ 已新建歌单「100%2」并加入 1 首"));
    EXPECT_EQ(status->text(), QStringLiteral("✅ 已新建歌单「100%2」并加入 1 首")) << "a notice shows at once";
    // The snapshots of the playing song go on arriving (five a second).
    view.setStatus(QStringLiteral("▶ 440.0Hz→432Hz"));
    ASSERT_TRUE(test::waitForPostedEvents());
    // Differs from the status before it, so the wait below can tell the latest one from the one
    // that stood when the notice came.
    view.setStatus(QStringLiteral("⏳ 全曲检测中，请耐心等待…"));
    EXPECT_EQ(status->text(), QStringLiteral("✅ 已新建歌单「100%2」并加入 1 首")) << "the next snapshot hid the notice";

    ASSERT_TRUE(test::waitUntil([&] { return status->text() == QStringLiteral("⏳ 全曲检测中，请耐心等待…"); }))
        << "the latest standing status returns: " << status->text().toStdString();
    // A tenth is allowed for timers that fire early; Qt's coarse timers may be off by 5 percent.
    EXPECT_GE(held.elapsed(), StatusView::kNoticeMs * 9 / 10) << "the notice was held too briefly to be read";
    view.setStatus(QStringLiteral("▶ 432.0Hz"));
    EXPECT_EQ(status->text(), QStringLiteral("▶ 432.0Hz")) << "without a notice a status shows at once";

    // A newer notice replaces the one that is up; the standing status comes back once.
    view.showNotice(QStringLiteral("✅ 已加入歌单 2 首"));
    view.showNotice(QStringLiteral("这些歌已经在歌单里了"));
    EXPECT_EQ(status->text(), QStringLiteral("这些歌已经在歌单里了"));
    ASSERT_TRUE(test::waitUntil([&] { return status->text() == QStringLiteral("▶ 432.0Hz"); }));
}

} // namespace
} // namespace aurel
