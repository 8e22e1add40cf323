/*
 * Checks how songs are gathered from folders, first through a direct call and then through a scan
 * that works on another thread. The direct call gets a folder with names that Qt cannot carry as
 * text, and its result must count them beside the songs it lists. The scan is started, waited for
 * through its finished signal, compared with the expected order in Tree, and started again once
 * idle. The last test destroys scans right after their start or mid-walk, then counts results that
 * still arrive. The files hold placeholder text, since names alone decide what is a song.
 */
#include "core/library/LibraryScan.h"
#include "core/library/SongWalk.h"

#include "tests/support/FileBytes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/RawFileName.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace aurel {
namespace {

TEST(SongWalk, NamesThatAreNotTextAreCountedNotDroppedSilently)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString album = home.filePath(QStringLiteral("album"));
    const QString readable = album + QStringLiteral("/a.mp3");
    const QString deeper = album + QStringLiteral("/sub/b.flac");
    ASSERT_TRUE(test::writeAll(readable, "names only"));
    ASSERT_TRUE(test::writeAll(deeper, "names only"));

    struct Entry {
        const char* what;
        QByteArray rawName;
        bool isFolder;
        bool counted;
    };
    const Entry entries[] = {
        {"a song named in GBK", test::kGbkSongName + ".mp3", false, true},
        {"a song named in GBK in a sub-folder", "sub/" + test::kGbkSongName + ".wav", false, true},
        {"a folder named in GBK, whose songs cannot be reached", test::kGbkFolderName, true, true},
        {"a text file named in GBK is no song", test::kGbkSongName + ".txt", false, false},
        {"a hidden song named in GBK is left out like any hidden entry", "." + test::kGbkSongName + ".mp3", false, false},
    };
    test::RawEntries made;
    // Summed from the table, so a new row brings its own expectation along. The five rows give 3:
    // two songs and the folder, which counts as one however many songs it might hold.
    int expected = 0;
    for (const Entry& entry : entries) {
        ASSERT_TRUE(made.make(album, entry.rawName, entry.isFolder)) << entry.what;
        expected += entry.counted ? 1 : 0;
    }
    // Qt cannot carry such a name: as text it names another file.
    const QString asText = QFile::decodeName(QFile::encodeName(album) + '/' + test::kGbkSongName + ".mp3");
    EXPECT_FALSE(QFileInfo::exists(asText));
    EXPECT_TRUE(isUnreadableName(asText));
    EXPECT_FALSE(isUnreadableName(readable));

    const SongWalkResult result = walkSongs({album});
    EXPECT_EQ(result.songs, QStringList({readable, deeper}));
    EXPECT_EQ(result.unreadableNames, expected);
    EXPECT_FALSE(result.cancelled);
}

// A music folder with songs in three levels, and the order the library takes them in.
struct Tree {
    explicit Tree(const QTemporaryDir& home)
    {
        root = home.filePath(QStringLiteral("music"));
        // Made in another order than the list below, so handing the files back as they were
        // created would fail. c.txt is missing from that list because it is no song.
        for (const char* name : {"b.mp3", "a/2.flac", "a/1.ogg", "a/deep/x.wav", "c.txt", "z.m4a"}) {
            const QString path = root + QLatin1Char('/') + QLatin1String(name);
            // EXPECT and not ASSERT: the fatal form returns from the function and cannot be used
            // in a constructor.
            EXPECT_TRUE(test::writeAll(path, "names only"));
        }
        for (const char* name : {"a/1.ogg", "a/2.flac", "a/deep/x.wav", "b.mp3", "z.m4a"})
            order.append(root + QLatin1Char('/') + QLatin1String(name));
    }
    QString root;
    QStringList order;
};

TEST(LibraryScan, TheWalkRunsOffTheCallersThreadAndHandsBackOneResultInOrder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const Tree tree(home);
    const QString single = home.filePath(QStringLiteral("single.mp3"));
    ASSERT_TRUE(test::writeAll(single, "names only"));

    LibraryScan scan;
    QThread* walkThread = nullptr;
    // The direct connection runs the lambda on the thread that emits progress. A queued one would
    // run it on this thread, and the comparison below would say nothing about the walk.
    QObject::connect(
        &scan, &LibraryScan::progress, &scan, [&walkThread](int) { walkThread = QThread::currentThread(); },
        Qt::DirectConnection);
    QSignalSpy finished(&scan, &LibraryScan::finished);
    QList<SongWalkResult> results;
    QObject::connect(&scan, &LibraryScan::finished, &scan,
                     [&results](const SongWalkResult& result) { results.append(result); });

    ASSERT_TRUE(scan.start({single, tree.root}));
    EXPECT_TRUE(scan.running());
    EXPECT_FALSE(scan.start({tree.root})) << "one walk at a time";
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() > 0; }));
    EXPECT_FALSE(scan.running());
    ASSERT_NE(walkThread, nullptr) << "the walk reported its progress";
    EXPECT_NE(walkThread, QThread::currentThread()) << "the folders were walked on a thread of their own";
    ASSERT_EQ(results.size(), 1);
    // By name single.mp3 would sort after music/, so its first place shows that the roots keep the
    // order in which they were given.
    EXPECT_EQ(results[0].songs, QStringList{single} + tree.order);
    EXPECT_EQ(scan.found(), int(tree.order.size()) + 1);

    // Ready for the next walk.
    ASSERT_TRUE(scan.start({tree.root}));
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() > 1; }));
    EXPECT_EQ(results.last().songs, tree.order);
    // Lets events that are still queued arrive first; a third finished signal would otherwise come
    // too late to be counted.
    EXPECT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(finished.count(), 2);
}

TEST(LibraryScan, DestroyedDuringAWalkItStopsAndHandsNothingBack)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Enough folders that the walk is still going when the scan is destroyed.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(test::writeAll(home.filePath(QStringLiteral("music/%1/song.mp3").arg(i)), "names only"));

    // Both outlive every scan, so a result already posted to the receiver would still be delivered
    // and counted after its scan is gone.
    QObject receiver;
    int handedBack = 0;
    for (int round = 0; round < 20; ++round) {
        auto scan = std::make_unique<LibraryScan>();
        QObject::connect(scan.get(), &LibraryScan::finished, &receiver, [&handedBack] { ++handedBack; });
        ASSERT_TRUE(scan->start({home.filePath(QStringLiteral("music"))}));
        if (round % 2 == 1) { // half of them after the walk has surely begun
            ASSERT_TRUE(test::waitUntil([&] { return scan->found() > 0; }));
        }
        // In even rounds this comes straight after start, when the walk may not have begun; in odd
        // rounds at least one song has been found.
        scan.reset();
    }
    EXPECT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(handedBack, 0);
}

} // namespace
} // namespace aurel
