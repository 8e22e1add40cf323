/*
 * Follows one LibraryFiles through refused and accepted writes, once for every way of blocking the
 * data folder that this user can set up. The changes go into the lists in memory, a save tries to
 * write them, and the handler collects the failures it is told about. The steps build on each
 * other: the number of failures told and the lists still unwritten carry over from one block to
 * the next.
 */
#include "core/library/LibraryFiles.h"

#include "tests/support/BlockedFolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/StoredList.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

namespace aurel {
namespace {

TEST(ListWriteFailure, ARefusedWriteIsToldOnceKeptInMemoryAndWrittenAtTheNextChange)
{
    for (const test::WriteBlock* block : test::writeBlocksForThisUser()) {
        const test::WriteBlock& cause = *block;
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // Two levels that do not exist yet, so the block can strike at the data folder itself or
        // at its parent.
        const QString data = home.filePath(QStringLiteral("lists/data"));
        test::ScopedSwitch dataDir("AUREL_DATA_DIR", data.toUtf8().constData());
        const QString music = home.filePath(QStringLiteral("music"));
        QStringList songs;
        for (const char* name : {"a.mp3", "b.flac", "c.ogg"}) {
            songs.append(music + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(test::writeAll(songs.back(), "the library only looks at names"));
        }

        // Declared before files, so it is destroyed after it; the handler holds a reference to
        // this vector.
        std::vector<WriteFailure> told;
        LibraryFiles files;
        files.setWriteFailureHandler([&told](const WriteFailure& failure) { told.push_back(failure); });
        files.load();
        ASSERT_TRUE(cause.block(data)) << cause.what;

        files.addSong(songs[0]);
        EXPECT_FALSE(files.saveLibrary()) << cause.what;
        ASSERT_EQ(told.size(), 1u) << cause.what;
        // The path may name the folder or a file in it, depending on the cause, so the check asks
        // just for the common start, home/lists.
        EXPECT_TRUE(told[0].path.startsWith(QFileInfo(data).absolutePath())) << cause.what << ": " << told[0].path.toStdString();
        EXPECT_FALSE(told[0].reason.isEmpty()) << cause.what;

        // The same refusal again: kept, not told twice; the queue's first refusal is its own.
        files.addSong(songs[1]);
        EXPECT_FALSE(files.saveLibrary()) << cause.what;
        EXPECT_EQ(told.size(), 1u) << cause.what << ": once per file and cause";
        files.addToQueue(songs[1]);
        EXPECT_FALSE(files.saveQueue()) << cause.what;
        EXPECT_EQ(told.size(), 2u) << cause.what << ": queue.json is a file of its own";
        EXPECT_EQ(files.library(), QStringList({songs[0], songs[1]})) << cause.what << ": the changes stay in memory";

        // The folder takes files again: the next change writes its list and the one
        // still behind.
        ASSERT_TRUE(cause.unblock(data)) << cause.what;
        files.addToQueue(songs[2]);
        EXPECT_TRUE(files.saveQueue()) << cause.what;
        EXPECT_EQ(test::storedStrings(data + QStringLiteral("/queue.json")), QStringList({songs[1], songs[2]})) << cause.what;
        EXPECT_EQ(test::storedStrings(data + QStringLiteral("/library.json")), QStringList({songs[0], songs[1]}))
            << cause.what << ": the library written with the queue's change";

        // After a write that worked, the next refusal is news again.
        ASSERT_TRUE(cause.block(data)) << cause.what;
        files.addSong(songs[2]);
        EXPECT_FALSE(files.saveLibrary()) << cause.what;
        // The three are the library's first refusal, the queue's first, and this one after the
        // library had been written in between.
        EXPECT_EQ(told.size(), 3u) << cause.what;

        // At quit, what is still behind is written when the folder takes it.
        ASSERT_TRUE(cause.unblock(data)) << cause.what;
        files.writePending();
        EXPECT_EQ(test::storedStrings(data + QStringLiteral("/library.json")), songs) << cause.what;
        // A write that works tells the handler nothing, so the count stays at 3.
        EXPECT_EQ(told.size(), 3u) << cause.what;
    }
}

} // namespace
} // namespace aurel
