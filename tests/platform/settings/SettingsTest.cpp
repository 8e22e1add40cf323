#include "platform/settings/Settings.h"

#include "tests/support/PrivateSettingsFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace aurel {
namespace {

// The whole suite shares one private settings folder; each test starts from an empty
// store and leaves it empty.
class Settings : public test::PrivateSettingsSuite {
protected:
    void SetUp() override { openSettings()->clear(); }
    void TearDown() override { openSettings()->clear(); }

    static QString iniPath() { return settingsFolder->iniPath(); }
    static QByteArray iniText() { return settingsFolder->iniText(); }

    // Makes the next settings object parse the file again: Qt re-reads a file whose
    // size changed, as it does when another process (the next run) wrote it.
    static void touchFileAsAnotherRunWould()
    {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\n");
    }
};

TEST_F(Settings, StoreIsAnIniFileInTheUsersConfigFolder)
{
    {
        const auto settings = openSettings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->format(), QSettings::IniFormat);
        EXPECT_EQ(settings->scope(), QSettings::UserScope);
        EXPECT_EQ(settings->organizationName(), QStringLiteral("AurelPlayer"));
        EXPECT_EQ(settings->applicationName(), QStringLiteral("AurelPlayer"));
        EXPECT_EQ(settings->fileName(), iniPath());
        settings->setValue(QStringLiteral("shareDir"), QStringLiteral("/home/u/Music"));
    }
    EXPECT_TRUE(iniText().contains("shareDir=/home/u/Music"))
        << "the value is on disk once the settings object is gone:\n" << iniText().toStdString();
}

TEST_F(Settings, ValueWrittenThroughOneIsReadThroughAnother)
{
    const auto writer = openSettings();
    const auto reader = openSettings();
    writer->setValue(QStringLiteral("lyricsFontPx"), 22);
    EXPECT_EQ(reader->value(QStringLiteral("lyricsFontPx")).toInt(), 22)
        << "a second object sees the value at once";
}

// Per-song values are named by a prefix and the song's full path, slashes, spaces and
// Chinese included; they must come back from the file of an earlier run under the same
// name, or the user's marks are lost on restart.
TEST_F(Settings, PerSongValuesComeBackFromTheFileOfAnEarlierRun)
{
    const QString song1 = QStringLiteral("/home/u/Music/Live at Budokan (1978)/01 Intro.flac");
    const QString song2 = QStringLiteral("/home/u/音乐/周杰伦 - 晴天.mp3");
    const QString song3 = QStringLiteral("/media/x/a=b;c,d#e.ogg");
    const QStringList hardSongs{song1, song2, song3};
    {
        const auto settings = openSettings();
        settings->setValue(QStringLiteral("userHz_") + song1, 442.5);
        settings->setValue(QStringLiteral("ignoreHard_") + song2, true);
        settings->setValue(QStringLiteral("hardReason_") + song3, QStringLiteral("音高不稳定, 置信度低"));
        settings->setValue(QStringLiteral("hardSongs"), hardSongs);
    }
    touchFileAsAnotherRunWould();

    const auto settings = openSettings();
    EXPECT_DOUBLE_EQ(settings->value(QStringLiteral("userHz_") + song1).toDouble(), 442.5);
    EXPECT_TRUE(settings->value(QStringLiteral("ignoreHard_") + song2).toBool());
    EXPECT_EQ(settings->value(QStringLiteral("hardReason_") + song3).toString(),
              QStringLiteral("音高不稳定, 置信度低"));
    EXPECT_EQ(settings->value(QStringLiteral("hardSongs")).toStringList(), hardSongs);
    EXPECT_TRUE(settings->allKeys().contains(QStringLiteral("userHz_") + song1))
        << "the key is listed under the name it was written with";
}

} // namespace
} // namespace aurel
