#include "core/library/LibraryFiles.h"
#include "core/library/SongListFile.h"

#include "tests/support/FileBytes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace aurel {
namespace {

using test::readAll;
using test::writeAll;

// A data folder and three songs of the test's own.
class ListDamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* name : {"a.mp3", "b.flac", "c.ogg"}) {
            songs.append(home.filePath(QStringLiteral("music/") + QLatin1String(name)));
            ASSERT_TRUE(writeAll(songs.back(), "the library only looks at names"));
        }
    }
    QString dataFile(const QString& name) const { return home.filePath(QStringLiteral("data/") + name); }

    QTemporaryDir home;
    test::ScopedSwitch data{"AUREL_DATA_DIR", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData()};
    QStringList songs;
};

// A library cut short and a binary queue: the songs before the cut come back, nothing of
// the binary one, and both files are kept beside themselves before anything is written.
TEST_F(ListDamageTest, CutAndBinaryListsAreReadUpToTheDamageAndKeptAtOnce)
{
    const QByteArray cutLibrary = "[\"" + songs[0].toUtf8() + "\",\"" + songs[1].toUtf8() + "\",\"" + songs[2].toUtf8().left(8);
    const QByteArray binaryQueue("\x1f\x8b\x08\x00\xff\xfe\x00\x01garbage", 14);
    ASSERT_TRUE(writeAll(dataFile(QStringLiteral("library.json")), cutLibrary));
    ASSERT_TRUE(writeAll(dataFile(QStringLiteral("queue.json")), binaryQueue));

    LibraryFiles files;
    files.load();
    EXPECT_EQ(files.library(), QStringList({songs[0], songs[1]}));
    EXPECT_TRUE(files.queue().isEmpty());

    const QList<ListDamage> damage = files.damage();
    ASSERT_EQ(damage.size(), 2);
    EXPECT_EQ(damage[0].filePath, dataFile(QStringLiteral("library.json")));
    EXPECT_EQ(damage[0].recovered, 2);
    EXPECT_EQ(damage[0].keptPath, dataFile(QStringLiteral("library.json.bak")));
    EXPECT_EQ(damage[1].filePath, dataFile(QStringLiteral("queue.json")));
    EXPECT_EQ(damage[1].recovered, 0);
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json.bak"))), cutLibrary);
    EXPECT_EQ(readAll(dataFile(QStringLiteral("queue.json.bak"))), binaryQueue);
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))), cutLibrary) << "the file itself is not rewritten";

    // The next read finds its copy already there: no second one.
    LibraryFiles again;
    again.load();
    EXPECT_EQ(again.damage().value(0).keptPath, dataFile(QStringLiteral("library.json.bak")));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("library.json.bak.2"))));
}

// Where the copy cannot be written (its name is taken by a folder), the damage says why
// and the damaged file is not replaced by the next write.
TEST_F(ListDamageTest, ADamagedFileWhoseCopyCannotBeKeptIsLeftAsItIs)
{
    const QByteArray cut = "[\"" + songs[0].toUtf8() + "\",\"/x";
    ASSERT_TRUE(writeAll(dataFile(QStringLiteral("library.json")), cut));
    ASSERT_TRUE(QDir().mkpath(dataFile(QStringLiteral("library.json.bak"))));

    SongListFile file(QStringLiteral("library.json"));
    EXPECT_EQ(file.loadSongs(), QStringList{songs[0]});
    ASSERT_TRUE(file.damage().has_value());
    EXPECT_TRUE(file.damage()->keptPath.isEmpty());
    EXPECT_FALSE(file.damage()->keepFailure.isEmpty());
    EXPECT_FALSE(file.save({songs[0], songs[1]}));
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))), cut) << "the only copy of the user's list stays";
}

// A list that reads back whole, or a missing one, is no damage.
TEST_F(ListDamageTest, AWholeOrMissingListIsNoDamage)
{
    LibraryFiles files;
    files.load();
    EXPECT_TRUE(files.damage().isEmpty());
    files.addSong(songs[0]);
    ASSERT_TRUE(files.saveLibrary());
    LibraryFiles again;
    again.load();
    EXPECT_TRUE(again.damage().isEmpty());
}

} // namespace
} // namespace aurel
