/*
 * Installs the build tree into a temporary prefix with CMake and follows the installed launcher to
 * what it names. The launcher is parsed into a key map, whose Exec value has to match the
 * installed program and whose Icon value has to lead to a loadable image. Fatal assertions stop
 * the test where later checks would have nothing to read.
 */
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

namespace aurel {
namespace {

// The keys of the "[Desktop Entry]" group of a desktop file.
QMap<QString, QString> desktopEntry(const QString& path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('[')) {
            // Another group may repeat keys such as Name or Exec, and its values would replace the
            // entry's in the map.
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Splits at the first '=' only: "Exec=aurel --a=b" keeps "aurel --a=b" as its value.
        // Without '=' the index is -1 and the line is skipped.
        if (inEntry && eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

TEST(Install, GivesTheProgramALauncherAndTheIconTheLauncherNames)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    std::string output;
    ASSERT_TRUE(test::runTool(AUREL_CMAKE_COMMAND, {"--install", AUREL_BUILD_DIR, "--prefix", prefix.path().toStdString()},
                              &output))
        << output;

    const QString program = prefix.path() + QStringLiteral("/bin/aurel");
    EXPECT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    const QString launcher = prefix.path() + QStringLiteral("/share/applications/aurelplayer.desktop");
    const QMap<QString, QString> entry = desktopEntry(launcher);
    ASSERT_FALSE(entry.isEmpty()) << "no launcher at " << launcher.toStdString();
    EXPECT_EQ(entry.value("Type"), QStringLiteral("Application"));
    EXPECT_EQ(entry.value("Name[zh_CN]"), QString::fromUtf8("奥瑞播放器"));
    EXPECT_FALSE(entry.value("Name").isEmpty());
    EXPECT_EQ(entry.value("Terminal"), QStringLiteral("false"));
    // Compares the first word alone, so "aurel %F" would pass, while an absolute path would not.
    EXPECT_EQ(entry.value("Exec").section(' ', 0, 0), QFileInfo(program).fileName()) << "the launcher starts the program";
    EXPECT_TRUE(entry.value("Categories").contains(QStringLiteral("Audio;")));

    const QString icon =
        prefix.path() + QStringLiteral("/share/icons/hicolor/256x256/apps/") + entry.value("Icon") + QStringLiteral(".png");
    const QImage image(icon);
    ASSERT_FALSE(image.isNull()) << "the launcher's icon is not installed: " << icon.toStdString();
    EXPECT_EQ(image.size(), QSize(256, 256)) << "an icon in the 256x256 folder is that size";
}

} // namespace
} // namespace aurel
