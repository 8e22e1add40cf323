#pragma once

// Checking screenshots that tests save (programs that link Qt Gui; header only).

#include <QImage>
#include <QSet>
#include <QString>

namespace aurel::test {

// A screenshot that shows something: loads, has the given size and is not one flat
// colour (a blank or failed grab is).
inline bool isRealScreenshot(const QString& path, int width, int height, QString* why)
{
    const QImage image(path);
    if (image.isNull()) {
        *why = path + QStringLiteral(" does not load");
        return false;
    }
    if (image.width() != width || image.height() != height) {
        *why = QStringLiteral("%1 is %2 x %3").arg(path).arg(image.width()).arg(image.height());
        return false;
    }
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    // Text, buttons and borders bring dozens of colours; a blank grab has one.
    constexpr int kFewestColours = 16;
    if (colours.size() < kFewestColours) {
        *why = QStringLiteral("%1 has only %2 colours").arg(path).arg(colours.size());
        return false;
    }
    return true;
}

} // namespace aurel::test
