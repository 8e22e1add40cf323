#include "app/engine/PlayerControllerImpl.h"
#include "app/services/Application.h"
#include "app/services/LibraryStores.h"
#include "core/cache/MeasurementCache.h"
#include "core/playlists/Store.h"

#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/SmallFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace aurel {
namespace {

// A floor far below the program's, so that a library past it is a few files.
constexpr size_t kFloor = 50;

// Every test runs over a data folder and settings of its own, with one precise worker:
// the worker then takes the songs queued in the order they were queued.
class KeptSongsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(settings.isValid());
        const QString data = dir.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(data));
        dataSwitch.emplace("AUREL_DATA_DIR", QFile::encodeName(data).constData());
        workers.emplace("AUREL_PRECISE_WORKERS", "1");
    }

    // `count` tiny song files with the names a collection has (CJK, blanks, quotes).
    QStringList songs(const QString& folder, int count)
    {
        const QString path = dir.filePath(folder);
        EXPECT_TRUE(QDir().mkpath(path));
        QStringList made;
        for (int i = 0; i < count; ++i) {
            const QString song = path + QStringLiteral("/%1 第%1首 \"歌\" it's.mp3").arg(i);
            EXPECT_TRUE(test::writeSmallFile(song, QByteArray::number(i)));
            made << song;
        }
        return made;
    }

    static std::vector<std::string> utf8(const QStringList& paths)
    {
        std::vector<std::string> out;
        for (const QString& path : paths)
            out.push_back(path.toStdString());
        return out;
    }

    static size_t boundOf(Application& services)
    {
        return dynamic_cast<detail::PlayerControllerImpl&>(services.controller()).core().measurementCache().bound();
    }

    QTemporaryDir dir;
    test::PrivateSettingsFolder settings;
    std::optional<test::ScopedSwitch> dataSwitch;
    std::optional<test::ScopedSwitch> workers;
};

// Each list that grows raises the bound: the library read at start, added songs, the
// queue and the playlists, counted without looking at a song.
TEST_F(KeptSongsTest, EveryListThatGrowsRaisesTheCachesBound)
{
    const QStringList stored = songs(QStringLiteral("stored"), 30);
    const QStringList added = songs(QStringLiteral("added"), 20);
    {
        Application first(Application::InstanceRule::Unguarded, kFloor);
        first.library().files.addSongs(stored);
        ASSERT_TRUE(first.library().files.saveLibrary());
    }

    Application services(Application::InstanceRule::Unguarded, kFloor);
    LibraryFiles& files = services.library().files;
    plist::Store& playlists = services.playlists();
    QString listId;
    struct Step {
        const char* what;
        std::function<void()> act;
        size_t kept;
    };
    const Step steps[] = {
        {"made, before the library is read", [] {}, 0},
        {"the library read", [&] { files.load(); }, 30},
        {"songs added to the library", [&] { files.addSongs(added); }, 50},
        {"one song added", [&] { files.addSong(dir.filePath(QStringLiteral("one more.flac"))); }, 51},
        {"a song queued", [&] { files.addToQueue(stored[0]); }, 52},
        {"a new queue", [&] { files.replaceQueue(stored.mid(0, 10)); }, 61},
        {"a playlist made", [&] { listId = playlists.create(QStringLiteral("收藏")); }, 61},
        {"songs added to a playlist", [&] { playlists.addSongs(listId, added); }, 81},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(services.keptSongs(), step.kept) << step.what;
        EXPECT_EQ(boundOf(services), MeasurementCache::boundFor(step.kept, kFloor)) << step.what;
    }
}

// A library past the floor, all measured: the next start finds every song's
// measurement for the file as it is and measures none of them again.
TEST_F(KeptSongsTest, ASecondStartOfALibraryPastTheFloorMeasuresNothingAgain)
{
    const QStringList library = songs(QStringLiteral("歌手 甲"), 90);
    const QStringList listed = songs(QStringLiteral("歌单 only"), 30); // in a playlist, not in the library
    const QStringList all = library + listed;
    ASSERT_GT(size_t(all.size()), kFloor);

    {
        Application services(Application::InstanceRule::Unguarded, kFloor);
        services.library().files.load();
        services.library().files.addSongs(library);
        ASSERT_TRUE(services.library().files.saveLibrary());
        services.playlists().addSongs(services.playlists().create(QStringLiteral("只在歌单")), listed);
        std::set<std::string> measured;
        services.controller().setPitchesCallback([&](const std::vector<MeasuredPitch>& changes) {
            for (const MeasuredPitch& change : changes)
                if (change.trusted)
                    measured.insert(change.path);
        });
        int i = 0;
        for (const std::string& path : utf8(all))
            services.controller().recordMeasurement(path, 430 + 0.1 * i++, 0.9);
        ASSERT_TRUE(test::waitUntil([&] { return measured.size() == size_t(all.size()); }, 60000))
            << measured.size() << " of " << all.size() << " songs measured";
        services.stop(); // the cache is written
    }

    // The second start queues every song, then one song it never measured: with one
    // worker that song's report comes after the report of every song measured again.
    const QString last = songs(QStringLiteral("never measured"), 1).front();
    Application services(Application::InstanceRule::Unguarded, kFloor);
    services.library().files.load();
    std::vector<std::string> measuredAgain;
    bool lastDone = false;
    services.controller().setMeasurementCallback([&](const MeasurementReport& report) {
        if (report.path == last.toStdString())
            lastDone = true;
        else
            measuredAgain.push_back(report.path);
    });
    services.controller().preloadCache(utf8(all));
    services.controller().preloadCache({last.toStdString()});
    ASSERT_TRUE(test::waitUntil([&] { return lastDone; }, 60000)) << "the song queued last was never measured";
    EXPECT_TRUE(measuredAgain.empty()) << measuredAgain.size() << " songs measured again, the first "
                                       << (measuredAgain.empty() ? std::string() : measuredAgain.front());
}

} // namespace
} // namespace aurel
