/*
 * Checks the library panel, mostly inside a full window, by comparing its lists with what the
 * widgets, the status line and the JSON files in the data folder show. The fixture points
 * AUREL_DATA_DIR at a temporary folder, so a panel made first can leave files that a window opened
 * later reads, as if from an earlier run. Folder walks and measurements finish in the background,
 * and their results arrive through the event loop, so the tests wait for a condition before they
 * read such a result. Other tests block the data folder, or close the window in the middle of
 * work, to check what is kept.
 */
#include "app/MainWindow.h"
#include "app/library/LibraryPanel.h"
#include "app/services/LibraryStores.h"
#include "app/shell/ElidedLabel.h"
#include "core/library/LibraryScan.h"
#include "core/playlists/Store.h"

#include "tests/support/WindowUnderTest.h"
#include "tests/support/BlockedFolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/RawFileName.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StoredList.h"
#include "tests/support/TestAudio.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <memory>

namespace aurel {
namespace {

// Reads the path stored under Qt::UserRole in row order, so a comparison covers the order shown
// and does not depend on the label text.
QStringList queueRows(const QListWidget* queueList)
{
    QStringList paths;
    for (int i = 0; i < queueList->count(); ++i)
        paths << queueList->item(i)->data(Qt::UserRole).toString();
    return paths;
}

// The library panel inside the program's window, on a data folder, playlists and
// settings of the test's own.
class LibraryInWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // `name` may contain subfolders: "one/a/x.flac" first creates music/one/a. The content is
    // plain text, so a test that needs a measured pitch writes a tone file instead.
    QString song(const QString& name)
    {
        const QString path = home.filePath(QStringLiteral("music/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("the library only looks at names");
        return path;
    }

    // Declared first because the members below build their paths from it in their initialisers.
    // Members are destroyed in reverse order, so the folder also outlives them.
    QTemporaryDir home;
    // The lists of the panels a test makes without a window (the window's services
    // have their own, on the same files).
    LibraryStores stores{home.filePath(QStringLiteral("data/playlists.json"))};
    // Set while the fixture is being constructed, which is before any test body opens a window.
    test::ScopedSwitch dataDir{"AUREL_DATA_DIR", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData()};
    test::PrivateSettingsFolder settings;
};

TEST_F(LibraryInWindowTest, TheSavedQueueShowsInTheWindowAndAPickedSongGoesToItsHead)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString c = song(QStringLiteral("c.mp3"));
    {
        // This panel plays the previous run. It is destroyed at the end of the block, so the
        // window opened next has to get the library and the queue from the files. Song c is left
        // out of the queue on purpose.
        LibraryPanel earlier{stores};
        earlier.addPaths({a, b, c});
        earlier.addToQueue(a);
        earlier.addToQueue(b);
    }

    test::WindowUnderTest window;
    auto* panel = window.findChild<LibraryPanel*>();
    auto* queueList = window.findChild<QListWidget*>(QStringLiteral("queueList"));
    auto* songs = window.findChild<QListWidget*>(QStringLiteral("songList"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(queueList, nullptr);
    ASSERT_NE(songs, nullptr);
    window.show();
    EXPECT_EQ(queueRows(queueList), QStringList({a, b})) << "the queue of the last run";

    // A song added to the queue in the panel reaches the window's queue.
    panel->addToQueue(c);
    EXPECT_EQ(queueRows(queueList), QStringList({a, b, c}));
    // Takes c out again, so the double click below meets a song that is in the library but not in
    // the queue.
    panel->removeFromQueue(c);

    // Double-clicking a song that is not queued plays it from the head of the queue,
    // and the panel keeps that order for the next run.
    int row = -1;
    // The row is looked up by path, so the test assumes nothing about the order of the song list.
    // If c is not listed, `row` stays -1 and the assertion stops the test before item(row) is
    // used.
    for (int i = 0; i < songs->count(); ++i) {
        if (songs->item(i)->data(Qt::UserRole).toString() == c)
            row = i;
    }
    ASSERT_GE(row, 0);
    const QPoint centre = songs->visualItemRect(songs->item(row)).center();
    // The events go to the viewport, where an item view receives its mouse input, and follow the
    // sequence of a real double click: press, release, double click, release.
    QTest::mousePress(songs->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(songs->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(songs->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(songs->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    // The queue list is rebuilt once the button is up, never under the user's hand.
    ASSERT_TRUE(test::waitUntil([&] { return queueRows(queueList) == QStringList({c, a, b}); }))
        << queueRows(queueList).join(", ").toStdString();
    EXPECT_EQ(panel->queue(), QStringList({c, a, b}));
    // A new panel on the fixture's own stores has to load the queue itself, so this checks the
    // file and not the memory of the window's panel.
    EXPECT_EQ(LibraryPanel(stores).queue(), QStringList({c, a, b})) << "queue.json holds the new order";
}

} // namespace
} // namespace aurel

namespace aurel {
namespace {

TEST_F(LibraryInWindowTest, EveryLibrarySongIsMeasuredInTheBackgroundAfterStart)
{
    const QString tone = home.filePath(QStringLiteral("music/tone440.wav"));
    QDir().mkpath(QFileInfo(tone).absolutePath());
    ASSERT_TRUE(test::writeToneFile(tone.toStdString(), 440.0, 4, 44100, 1));
    {
        LibraryPanel earlier{stores};
        earlier.addPaths({tone});
    }
    test::WindowUnderTest window;
    const QString cacheFile = home.filePath(QStringLiteral("data/detect_cache_v5.json"));
    // The file is opened afresh on each poll, and a failed open counts as "not yet", since the
    // cache may not have been written. Searching for the bytes of the path keeps the check
    // independent of the layout of the JSON.
    ASSERT_TRUE(test::waitUntil([&] {
        QFile f(cacheFile);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(QFile::encodeName(tone));
    }, 60000)) << "the song gets its measurement without being played";
}

// Two songs measured within 3 s of each other: the second result is not held back by
// the cache's write throttle, neither from its row nor from the file.
TEST_F(LibraryInWindowTest, TwoMeasurementsCloseTogetherBothReachTheirRowsAndTheFile)
{
    const QString first = home.filePath(QStringLiteral("music/first440.wav"));
    const QString second = home.filePath(QStringLiteral("music/second445.wav"));
    QDir().mkpath(QFileInfo(first).absolutePath());
    // The tones lie 5 Hz apart and are checked to within 0.5 Hz, so two results that landed on
    // each other's rows would fail.
    ASSERT_TRUE(test::writeToneFile(first.toStdString(), 440.0, 4, 44100, 1));
    ASSERT_TRUE(test::writeToneFile(second.toStdString(), 445.0, 4, 44100, 1));
    {
        LibraryPanel earlier{stores};
        earlier.addPaths({first, second});
    }
    test::WindowUnderTest window;
    auto* songs = window.findChild<QListWidget*>(QStringLiteral("songList"));
    ASSERT_NE(songs, nullptr);
    // Searches the rows again on each call, so a list rebuilt in the meantime does no harm. A song
    // without a row gives -2.0 and a row without a stored number gives 0.0, so both fail the "> 0"
    // test and the wait goes on.
    auto tagOf = [&](const QString& path) {
        for (int i = 0; i < songs->count(); ++i)
            if (songs->item(i)->data(Qt::UserRole).toString() == path)
                return songs->item(i)->data(Qt::UserRole + 2).toDouble();
        return -2.0;
    };
    ASSERT_TRUE(test::waitUntil([&] { return tagOf(first) > 0 && tagOf(second) > 0; }, 60000))
        << tagOf(first) << " " << tagOf(second);
    EXPECT_NEAR(tagOf(first), 440.0, 0.5);
    EXPECT_NEAR(tagOf(second), 445.0, 0.5);
    const QString cacheFile = home.filePath(QStringLiteral("data/detect_cache_v5.json"));
    EXPECT_TRUE(test::waitUntil([&] {
        QFile f(cacheFile);
        // A file that cannot be opened counts as empty text, which contains neither name, so the
        // poll simply repeats. Both names must be found in the same read.
        const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return text.contains(QFile::encodeName(first)) && text.contains(QFile::encodeName(second));
    }, 10000)) << "the file holds both while the program still runs";
}

} // namespace
} // namespace aurel

namespace aurel {
namespace {

using test::u;

// Gives an empty string if the window has no such label, so a comparison fails with a readable
// message instead of dereferencing null.
QString statusLine(const MainWindow& window)
{
    const auto* status = window.findChild<ElidedLabel*>(QStringLiteral("statusLabel"));
    return status ? status->text() : QString();
}

TEST_F(LibraryInWindowTest, AListTheDiskRefusesIsToldOnceKeptAndWrittenWhenTheFolderTakesItAgain)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString c = song(QStringLiteral("c.mp3"));
    for (const test::WriteBlock* block : test::writeBlocksForThisUser()) {
        const test::WriteBlock& cause = *block;
        QTemporaryDir lists;
        ASSERT_TRUE(lists.isValid());
        const QString data = lists.filePath(QStringLiteral("roaming/data"));
        // Hides the fixture's `dataDir`, so each cause starts with lists of its own. It outlives
        // the window in the block below, so the writes made on closing still go to this folder.
        test::ScopedSwitch dataDir("AUREL_DATA_DIR", data.toUtf8().constData());
        const QString library = data + QStringLiteral("/library.json");
        {
            test::WindowUnderTest window;
            auto* panel = window.findChild<LibraryPanel*>();
            ASSERT_NE(panel, nullptr);
            // Argument 0 of the signal is the path and argument 1 the system's reason. The spy is
            // attached before the folder is blocked, so the first refusal is counted.
            QSignalSpy refused(panel, &LibraryPanel::listWriteFailed);
            ASSERT_TRUE(cause.block(data)) << cause.what;

            panel->addPaths({a});
            ASSERT_TRUE(test::waitUntil([&] { return refused.count() > 0; })) << cause.what;
            const QString told = statusLine(window);
            EXPECT_TRUE(told.startsWith(u("⚠ 无法保存 "))) << cause.what << ": " << told.toStdString();
            EXPECT_TRUE(told.contains(refused[0][0].toString()) && told.contains(refused[0][1].toString()))
                << cause.what << ": the path and the system's reason: " << told.toStdString();
            EXPECT_FALSE(refused[0][1].toString().isEmpty()) << cause.what;

            panel->addPaths({b});
            // Handles pending events before the count is read. Otherwise a second announcement
            // still in the event queue would go unnoticed.
            ASSERT_TRUE(test::waitForPostedEvents());
            EXPECT_EQ(refused.count(), 1) << cause.what << ": the same refusal is told once";
            EXPECT_EQ(panel->allFiles(), QStringList({a, b})) << cause.what << ": the songs stay in the library";

            // Writable again: the next change, of the queue, writes the library too.
            ASSERT_TRUE(cause.unblock(data)) << cause.what;
            panel->addToQueue(a);
            // There is no wait before this read, so both files must be written by the time
            // addToQueue returns.
            EXPECT_EQ(test::storedStrings(library), QStringList({a, b})) << cause.what;
            EXPECT_EQ(test::storedStrings(data + QStringLiteral("/queue.json")), QStringList{a}) << cause.what;

            // Refused again after a write that worked: told again. Closing the window
            // writes what the folder refused, once it takes it.
            ASSERT_TRUE(cause.block(data)) << cause.what;
            panel->addPaths({c});
            // The count goes from 1 to 2: adding a was told, adding b was not, then a write
            // succeeded, and so the refusal of c is news again.
            ASSERT_TRUE(test::waitUntil([&] { return refused.count() > 1; })) << cause.what;
            // Nothing changes the lists between here and the end of the block, so c is left for
            // the write that closing the window makes. The folder has to be writable before that.
            ASSERT_TRUE(cause.unblock(data)) << cause.what;
        }
        EXPECT_EQ(test::storedStrings(library), QStringList({a, b, c})) << cause.what << ": written at quit";
    }
}

TEST_F(LibraryInWindowTest, ARefusedPlaylistWriteIsToldInTheStatusLineAndWrittenAtQuit)
{
    const test::WriteBlock& cause = test::kWriteBlocks[0]; // refused for root too
    QTemporaryDir roaming;
    ASSERT_TRUE(roaming.isValid());
    const QString folder = roaming.filePath(QStringLiteral("roaming/AurelPlayer"));
    {
        const test::ScopedSwitch refusing("AUREL_DATA_DIR", QFile::encodeName(folder).constData());
        test::WindowUnderTest window;
        plist::Store& store = window.application().playlists();
        ASSERT_TRUE(cause.block(folder));
        QSignalSpy refused(&store, &plist::Store::writeFailed);
        store.create(u("夜听"));
        // Checked without a wait: the refusal must be signalled before create() returns.
        ASSERT_EQ(refused.count(), 1);
        // The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the path is not
        // taken for a placeholder.
        EXPECT_EQ(statusLine(window), u("⚠ 无法保存 %1：%2（改动仍保留，下次改动或退出时再试）")
                                          .arg(refused[0][0].toString(), refused[0][1].toString()));
        // Must come before the end of the block, where the window closes and the playlist gets its
        // next chance to be written.
        ASSERT_TRUE(cause.unblock(folder));
    }
    // The store is given the full path because the switch that named the folder has already gone
    // out of scope.
    const plist::Store reread(folder + QStringLiteral("/playlists.json"));
    ASSERT_EQ(reread.lists.size(), 1) << "the playlist reached the disk when the window closed";
    EXPECT_EQ(reread.lists[0].name, u("夜听"));
}

TEST_F(LibraryInWindowTest, AFolderWithASongNamedInGbkAddsTheRestAndSaysHowManyItSkipped)
{
    const QString readable = song(QStringLiteral("album/a.mp3"));
    const QString album = QFileInfo(readable).absolutePath();
    test::RawEntries made;
    // The name is passed as raw bytes because it is not valid UTF-8, and a QString could not carry
    // it unchanged. With the two extensions there are two unreadable files beside one readable
    // song, which gives the 1 added and 2 skipped in the status line.
    ASSERT_TRUE(made.make(album, test::kGbkSongName + ".mp3"));
    ASSERT_TRUE(made.make(album, test::kGbkSongName + ".flac"));

    test::WindowUnderTest window;
    auto* panel = window.findChild<LibraryPanel*>();
    ASSERT_NE(panel, nullptr);
    QSignalSpy added(panel, &LibraryPanel::filesAdded);
    panel->addPathsNotify({album});
    ASSERT_TRUE(test::waitUntil([&] { return !panel->scanning(); }));
    EXPECT_EQ(panel->allFiles(), QStringList{readable});
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(statusLine(window),
              u("⚠ 新增 1 首；已跳过 2 个文件名无法识别的文件（非 UTF-8 编码，常见于 Windows 压缩包），改名后可再添加"));

    // Dropped by itself, as a file manager hands such a name over: counted too.
    const QUrl dropped(QStringLiteral("file://") + QString::fromLatin1(QFile::encodeName(album).toPercentEncoding("/"))
                       + QStringLiteral("/%B8%E8%C7%FA.mp3"));
    // The URL joins the encoded folder path to bytes that are already percent-encoded and are not
    // valid UTF-8. The status line is read straight after the call, with no wait as for the folder
    // above, because a single file needs no walk.
    panel->addDroppedUrls({dropped});
    EXPECT_EQ(statusLine(window),
              u("⚠ 新增 0 首；已跳过 1 个文件名无法识别的文件（非 UTF-8 编码，常见于 Windows 压缩包），改名后可再添加"));
    EXPECT_EQ(panel->allFiles(), QStringList{readable});
}

TEST_F(LibraryInWindowTest, AFolderIsWalkedOffTheGuiThreadAndAddedInOneBatchInOrderAfterTheOneBefore)
{
    const QString first = song(QStringLiteral("one/b.mp3"));
    const QString inner = song(QStringLiteral("one/a/x.flac"));
    const QString single = song(QStringLiteral("single.ogg"));
    const QString later = song(QStringLiteral("two/z.wav"));
    const QString afterwards = song(QStringLiteral("after.mp3"));

    LibraryPanel panel{stores};
    auto* scan = panel.findChild<LibraryScan*>();
    ASSERT_NE(scan, nullptr);
    QThread* walkThread = nullptr;
    // The direct connection runs the lambda on the thread that emits the signal. An automatic
    // connection would queue the call to the thread `scan` lives in, and the test would record
    // that one instead of the walking thread.
    QObject::connect(
        scan, &LibraryScan::progress, scan, [&walkThread](int) { walkThread = QThread::currentThread(); },
        Qt::DirectConnection);
    QSignalSpy changed(&panel, &LibraryPanel::libraryChanged);

    panel.addPaths({home.filePath(QStringLiteral("music/one")), single, home.filePath(QStringLiteral("music/two"))});
    // Files alone are added at once, but not ahead of the batch being walked.
    panel.addPaths({afterwards});
    // The event loop has not run since addPaths, so the library is still empty here even if the
    // walk has already finished.
    EXPECT_TRUE(panel.allFiles().isEmpty()) << "the walk's result comes back through the event loop";
    EXPECT_TRUE(panel.scanning());
    ASSERT_TRUE(test::waitUntil([&] { return !panel.scanning(); }));
    EXPECT_NE(walkThread, nullptr);
    EXPECT_NE(walkThread, QThread::currentThread()) << "the folders were walked on a thread of their own";
    // Within music/one, a/x.flac comes before b.mp3. Then follow the single file and the second
    // folder, in the order they were passed, and last the song from the later call.
    EXPECT_EQ(panel.allFiles(), QStringList({inner, first, single, later, afterwards}));
    // The four songs of the first call make one batch and after.mp3 the other, hence two signals
    // for five songs.
    EXPECT_EQ(changed.count(), 2) << "one announcement per batch";
    EXPECT_EQ(test::storedStrings(home.filePath(QStringLiteral("data/library.json"))), panel.allFiles());
}

TEST_F(LibraryInWindowTest, ClosingDuringAWalkEndsCleanly)
{
    // Three hundred folders with one song apiece give the walk enough to do that closing the
    // window can interrupt it.
    for (int i = 0; i < 300; ++i)
        song(QStringLiteral("big/%1/song.mp3").arg(i));
    for (int round = 0; round < 6; ++round) {
        auto window = std::make_unique<test::WindowUnderTest>();
        auto* panel = window->findChild<LibraryPanel*>();
        ASSERT_NE(panel, nullptr);
        panel->addPaths({home.filePath(QStringLiteral("music/big"))});
        // Rounds 0, 2 and 4 close the window right after the walk was requested. Rounds 1, 3 and 5
        // first wait until a song has been found, so the closing comes after the walk is known to
        // have started.
        if (round % 2 == 1) {
            auto* scan = panel->findChild<LibraryScan*>();
            ASSERT_TRUE(test::waitUntil([scan] { return scan->found() > 0; }));
        }
        // Destroys the window together with its panel and scan, so the next round has to look both
        // up again in a new window.
        window.reset();
    }
    EXPECT_TRUE(test::waitForPostedEvents()) << "nothing the walks left behind reaches a window that went";
}

} // namespace
} // namespace aurel
