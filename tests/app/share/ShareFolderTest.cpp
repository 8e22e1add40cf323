#include "app/services/share/ShareFolder.h"

#include "platform/settings/Settings.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SmallFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace aurel {
namespace {

// Qt fixes the settings folder at the first settings object of the process: one private
// folder for the whole program, emptied before each test. Each test has its own home.
class ShareFolderTest : public test::PrivateSettingsSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        homeEnv = std::make_unique<test::ScopedEnv>("HOME", QFile::encodeName(home.path()).constData());
        openSettings()->clear();
    }
    void TearDown() override { openSettings()->clear(); }

    QString music() const { return home.path() + QStringLiteral("/Music"); }
    static void storeShareDir(const QVariant& value) { openSettings()->setValue(QStringLiteral("shareDir"), value); }

    QTemporaryDir home;
    std::unique_ptr<test::ScopedEnv> homeEnv;
};

TEST_F(ShareFolderTest, WithoutAStoredFolderTheMusicFolderIsSharedAndNeverTheHomeFolder)
{
    ASSERT_TRUE(test::writeSmallFile(home.path() + QStringLiteral("/top.mp3"), "a song at the top of home"));
    EXPECT_EQ(initialShareDir(), QString()) << "no Music folder: no extra folder at all";
    storeShareDir(home.path() + QStringLiteral("/gone"));
    EXPECT_EQ(initialShareDir(), QString()) << "a stored folder since removed, and no Music folder";
    ASSERT_TRUE(QDir().mkdir(music()));
    EXPECT_EQ(initialShareDir(), music());
    // The home folder is shared when the user picked it.
    storeShareDir(home.path());
    EXPECT_EQ(initialShareDir(), home.path());
}

TEST_F(ShareFolderTest, AStoredFolderIsSharedWhileItExists)
{
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    ASSERT_TRUE(QDir().mkdir(music()));
    const QString withComma = chosen.path() + QStringLiteral("/歌, 夜里");
    ASSERT_TRUE(QDir().mkdir(withComma));
    for (const QString& dir : {chosen.path(), withComma}) {
        storeShareDir(dir);
        EXPECT_EQ(initialShareDir(), dir);
    }
}

TEST_F(ShareFolderTest, AStoredFolderThatIsGoneOrNoFolderTextFallsBackToMusic)
{
    ASSERT_TRUE(QDir().mkdir(music()));
    const QString plainFile = home.path() + QStringLiteral("/notes.txt");
    ASSERT_TRUE(test::writeSmallFile(plainFile, "notes"));
    const struct {
        const char* what;
        QVariant stored;
    } cases[] = {
        {"a folder since removed", home.path() + QStringLiteral("/gone")},
        {"a file, not a folder", plainFile},
        {"an empty text", QString()},
        {"a list, not a text", QStringList({music(), music()})},
        {"a number", 7},
    };
    for (const auto& c : cases) {
        storeShareDir(c.stored);
        EXPECT_EQ(initialShareDir(), music()) << c.what;
    }

    // A relative name is no folder of its own, even where the working folder holds one
    // of that name.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    storeShareDir(QStringLiteral("Music"));
    const QString shared = initialShareDir();
    ASSERT_TRUE(QDir::setCurrent(cwd));
    EXPECT_EQ(shared, music());
}

} // namespace
} // namespace aurel
