/*
 * Checks the style sheets in two ways: as text, where a sheet composed of parts must equal the
 * full literal, and as drawn, where a button's average colour is compared between its enabled and
 * disabled state. The drawn check goes through the button sheets listed in its table, so a sheet
 * missing from the table is not covered.
 */
#include "app/shell/Theme.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include <cmath>

namespace aurel {
namespace {

// The mean colour of a button drawn with `sheet`, enabled or not.
QColor meanColour(const char* sheet, bool enabled)
{
    QPushButton button(QStringLiteral("按钮 Button"));
    button.setStyleSheet(QLatin1String(sheet));
    button.setEnabled(enabled);
    button.resize(140, 36);
    // grab() draws the widget without it being shown. On a scaled screen the image can be larger
    // than 140 by 36, so the loops and the divisor use the image's own size.
    const QImage image = button.grab().toImage();
    double red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red();
            green += c.green();
            blue += c.blue();
        }
    // A double, so the means are not cut before the final conversion: 140 by 36 pixels give 5040,
    // and a red sum of 307440 gives 61.
    const double n = double(image.width()) * image.height();
    return QColor(int(red / n), int(green / n), int(blue / n));
}

// The sheets name the palette's colours and shared rules; what a widget is given is the
// whole text, every part in its place and nothing cut off.
TEST(Theme, ASheetMadeOfNamedColoursIsTheWholeText)
{
    struct Case {
        const char* name;
        const char* sheet;
        const char* text;
    };
    const Case cases[] = {
        {"one colour at the end", theme::kCentral, "background:#1a0a2e;"},
        {"one colour inside", theme::kStatusLine, "color:#7c4dff; font-size:16px; font-weight:bold;"},
        {"colours and a shared rule", theme::kWebButton,
         "QPushButton{background:#3d2b5e; color:#b39dff; border:1px solid #5a468a; border-radius:8px;"
         "padding:6px 14px; font-size:13px;}QPushButton:hover{background:#4a386b;}"
         "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}"},
    };
    // Compares characters and not addresses, so a missing separator between two parts or a lost
    // tail fails here.
    for (const Case& c : cases)
        EXPECT_STREQ(c.sheet, c.text) << c.name;
    EXPECT_EQ(theme::paintColour(theme::kAccent), QColor(0x7c, 0x4d, 0xff));
    // The short form has one digit per channel, and each is doubled: f becomes ff, which is 255.
    EXPECT_EQ(theme::paintColour(theme::kWhite), QColor(0xff, 0xff, 0xff)) << "the short form";
}

TEST(Theme, EveryButtonLooksDimmedWhileItCannotBeClicked)
{
    struct Case {
        const char* name;
        const char* sheet;
    };
    const Case cases[] = {
        {"web site", theme::kWebButton},
        {"update", theme::kUpdateButton},
        {"clear queue", theme::kClearQueueButton},
        {"lyrics window", theme::kLyricsWindowButton},
        {"library primary", theme::kLibraryPrimaryButton},
        {"library secondary", theme::kLibrarySecondaryButton},
        {"library queue", theme::kLibraryQueueButton},
        {"transport", theme::kTransportButton},
        {"save", theme::kSaveButton},
        {"open folder", theme::kOpenDirButton},
    };
    // Add a row above for every new button sheet; without its disabled rule a button would look
    // clickable when it is not.
    for (const Case& c : cases) {
        const QColor enabled = meanColour(c.sheet, true);
        const QColor disabled = meanColour(c.sheet, false);
        // Absolute differences keep opposite shifts from cancelling out: 10 more red and 10 less
        // blue count as 20, not 0.
        const int change = std::abs(enabled.red() - disabled.red()) + std::abs(enabled.green() - disabled.green())
                           + std::abs(enabled.blue() - disabled.blue());
        // A shift of 4 in every channel adds up to exactly 12 and still counts as looking the
        // same.
        EXPECT_GT(change, 12) << c.name << ": a disabled button looks like an enabled one";
        // Up to two steps brighter is tolerated: with an enabled lightness of 60, a disabled 62
        // passes and 63 fails.
        EXPECT_LE(disabled.lightness(), enabled.lightness() + 2) << c.name << ": dimmed, not brighter";
    }
}

} // namespace
} // namespace aurel
