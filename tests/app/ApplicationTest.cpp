#include "app/services/Application.h"
#include "app/services/SingleInstance.h"
#include "core/playlists/Store.h"

#include "tests/app/ProgramRun.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace aurel {
namespace {

// A partial copy last written two hours ago, as a killed save leaves it in ~/Music;
// returns its path.
QString staleCopyIn(const QString& home)
{
    const QString music = home + QStringLiteral("/Music");
    QDir().mkpath(music);
    const QString path = music + QStringLiteral("/.tmp_aurel_77_3_song_432Hz.flac");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("partial") != 7 || !file.flush()
        || !file.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// Every test runs as its own user: the single-instance socket, the data folder and the
// settings are private to it.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(user.isValid());
        user.applyToThisProcess();
    }

    test::PrivateUser user;
};

TEST_F(ApplicationTest, ThePlaylistsAreTheServicesOwnOnTheDataFoldersFile)
{
    Application services(Application::InstanceRule::Unguarded);
    ASSERT_FALSE(services.isDuplicate());
    EXPECT_EQ(services.playlists().filePath, plist::Store::defaultFilePath());
    EXPECT_EQ(services.playlists().filePath, QDir(user.dataDir()).filePath(QStringLiteral("playlists.json")));
    Application other(Application::InstanceRule::Unguarded);
    EXPECT_NE(&other.playlists(), &services.playlists()) << "the store is no process-wide object";
}

// A start while the player runs asks it to come forward and starts nothing of its own:
// no sweep, no service. A first start sweeps.
TEST_F(ApplicationTest, ADuplicateStartAsksTheRunningPlayerForwardAndStartsNothing)
{
    SingleInstance running;
    ASSERT_TRUE(running.claim());
    ASSERT_TRUE(running.guarding());
    int asked = 0;
    QObject::connect(&running, &SingleInstance::activationRequested, [&] { ++asked; });

    const QString duplicateHome = user.root() + QStringLiteral("/duplicate");
    const QString duplicateLeft = staleCopyIn(duplicateHome);
    {
        const test::ScopedEnv home("HOME", QFile::encodeName(duplicateHome).constData());
        Application duplicate(Application::InstanceRule::Guarded);
        EXPECT_TRUE(duplicate.isDuplicate());
        duplicate.start();
        ASSERT_TRUE(test::waitUntil([&] { return asked == 1; })) << "the running player was not asked forward";
    }

    // A first start, over a home of its own, after the duplicate's: once its sweep has
    // taken its file, a sweep of the duplicate would have taken the duplicate's.
    const QString firstHome = user.root() + QStringLiteral("/first");
    const QString firstLeft = staleCopyIn(firstHome);
    const test::ScopedEnv home("HOME", QFile::encodeName(firstHome).constData());
    Application first(Application::InstanceRule::Unguarded);
    first.start();
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(firstLeft); })) << "a first start sweeps";
    EXPECT_TRUE(QFileInfo::exists(duplicateLeft)) << "the duplicate swept";
    EXPECT_EQ(asked, 1);
}

// stop() ends every service once: a second stop and a start after it do nothing, and
// the destructor finds nothing left to stop.
TEST_F(ApplicationTest, StopEndsTheServicesOnceAndAStartAfterItStartsNothing)
{
    const QString left = staleCopyIn(user.root());
    const test::ScopedEnv home("HOME", QFile::encodeName(user.root()).constData());
    Application services(Application::InstanceRule::Unguarded);
    services.stop();
    services.stop();
    services.start();
    // The sweep of a start after stop would run on its own thread; a sweep started now
    // over the same folder ends after it would have.
    Application later(Application::InstanceRule::Unguarded);
    const QString laterLeft = staleCopyIn(user.root() + QStringLiteral("/later"));
    {
        const test::ScopedEnv laterHome("HOME", QFile::encodeName(user.root() + QStringLiteral("/later")).constData());
        later.start();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(laterLeft); }));
    EXPECT_TRUE(QFileInfo::exists(left)) << "a start after stop swept";
}

} // namespace
} // namespace aurel
