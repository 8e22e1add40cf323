#include "app/shell/StatusView.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace aurel {
namespace {

TEST(StatusView, StatusLineShowsOnlyTheLatestMessageAsWritten)
{
    StatusView view;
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
    EXPECT_EQ(song->textFormat(), Qt::PlainText);
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_EQ(song->text(), QStringLiteral("<b>Live</b> <img src=x>.mp3"));
}

} // namespace
} // namespace aurel
