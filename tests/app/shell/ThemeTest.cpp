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
    const QImage image = button.grab().toImage();
    double red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red();
            green += c.green();
            blue += c.blue();
        }
    const double n = double(image.width()) * image.height();
    return QColor(int(red / n), int(green / n), int(blue / n));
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
    for (const Case& c : cases) {
        const QColor enabled = meanColour(c.sheet, true);
        const QColor disabled = meanColour(c.sheet, false);
        const int change = std::abs(enabled.red() - disabled.red()) + std::abs(enabled.green() - disabled.green())
                           + std::abs(enabled.blue() - disabled.blue());
        EXPECT_GT(change, 12) << c.name << ": a disabled button looks like an enabled one";
        EXPECT_LE(disabled.lightness(), enabled.lightness() + 2) << c.name << ": dimmed, not brighter";
    }
}

} // namespace
} // namespace aurel
