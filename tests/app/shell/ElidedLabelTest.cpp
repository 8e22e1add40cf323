/*
 * A label of a given width shows a long text cut in the middle, yet keeps the whole text for
 * text() and the tooltip, and its size hint does not grow.
 */
#include "app/shell/ElidedLabel.h"

#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

namespace aurel {
namespace {

TEST(ElidedLabel, ALongTextIsCutToTheWidthItGotAndShownWholeAsItsTip)
{
    ElidedLabel label(Qt::ElideMiddle);
    label.resize(320, 30);
    label.show();
    label.setText(QStringLiteral("short.mp3"));
    const QSize hintShort = label.sizeHint();
    EXPECT_FALSE(label.isElided());
    EXPECT_EQ(label.shownText(), QStringLiteral("short.mp3"));

    // At 320 pixels wide, 300 letters cannot fit, and cutting in the middle keeps the ending with
    // its (3/7) readable.
    const QString whole = QString(300, QLatin1Char('a')) + QStringLiteral(" end.flac（3/7）");
    label.setText(whole);
    EXPECT_EQ(label.sizeHint(), hintShort) << "the text never asks for width";
    EXPECT_EQ(label.text(), whole);
    EXPECT_TRUE(label.isElided());
    EXPECT_TRUE(label.shownText().endsWith(QStringLiteral("end.flac（3/7）"))) << label.shownText().toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.shownText()), label.contentsRect().width());

    // sendEvent delivers the help event at once, so the tip can be read on the next line without
    // waiting.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&label, &help);
    EXPECT_EQ(QToolTip::text(), whole) << "the whole text as the tip";
    QToolTip::hideText();

    // A line break would need a second line: it shows as a space.
    label.setText(QStringLiteral("a\nb"));
    EXPECT_EQ(label.shownText(), QStringLiteral("a b"));
    EXPECT_FALSE(label.isElided());
}

} // namespace
} // namespace aurel
