/*
 * Drives LibraryFiles against real files in a temporary folder that also serves as its data
 * folder, so nothing of the user's is read or written. Songs are created on disk first, then
 * added, queued, reordered or removed, and the resulting lists are compared in order. Edits stay
 * in memory until saveLibrary() or saveQueue(); a second LibraryFiles that loads the same folder
 * shows what was kept.
 */
#include "core/library/LibraryFiles.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace aurel {
namespace {

// Creates missing parent folders first, since QFile does not. A failed open ends only this helper,
// not the test that called it.
void writeAll(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The library's storage without any widget: a data folder and a music folder of the
// test's own.
class LibraryFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    QString song(const QString& relative)
    {
        const QString path = home.filePath(QStringLiteral("music/") + relative);
        writeAll(path, "the library only looks at names");
        return path;
    }

    // Must stay above dataDir, whose initialiser uses its path. Members are destroyed in reverse
    // order, so the switch goes before the folder is deleted.
    QTemporaryDir home;
    test::ScopedSwitch dataDir{"AUREL_DATA_DIR", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData()};
};

TEST_F(LibraryFilesTest, AddedFoldersAndTheQueueAreKeptForTheNextRun)
{
    const QString first = song(QStringLiteral("album/1.flac"));
    const QString second = song(QStringLiteral("album/cd2/2.m4a"));
    song(QStringLiteral("album/cover.jpg"));
    song(QStringLiteral("album/.hidden.mp3"));
    const QString single = song(QStringLiteral("single.wav"));
    const QString album = home.filePath(QStringLiteral("music/album"));
    // Makes a cycle, album/cd2/back leading to album again: a scan that followed it blindly would
    // list the songs twice or never end.
    ASSERT_TRUE(QFile::link(album, album + QStringLiteral("/cd2/back")));

    LibraryFiles files;
    files.load();
    // Nothing has been saved in the fresh data folder, so loading gives an empty library.
    EXPECT_TRUE(files.library().isEmpty());
    // The cover, the hidden file and the missing path are left out; the rest comes in the order
    // the paths were given.
    EXPECT_EQ(files.addPaths({album, single, home.filePath(QStringLiteral("music/missing.mp3"))}),
              QStringList({first, second, single}))
        << "each real folder once, a link back up the tree included";
    EXPECT_EQ(files.library(), QStringList({first, second, single}));
    EXPECT_EQ(files.addPaths({album}), QStringList()) << "songs the library holds are not added twice";
    EXPECT_TRUE(files.inLibrary(second));
    EXPECT_TRUE(files.addToQueue(single));
    EXPECT_TRUE(files.addToQueue(first));
    ASSERT_TRUE(files.saveLibrary());
    ASSERT_TRUE(files.saveQueue());

    LibraryFiles next;
    next.load();
    EXPECT_EQ(next.library(), QStringList({first, second, single}));
    // The queue keeps the order in which songs were queued, not the library's.
    EXPECT_EQ(next.queue(), QStringList({single, first}));
    EXPECT_TRUE(next.removeFromLibrary(second));
    EXPECT_FALSE(next.removeFromLibrary(second));
    EXPECT_FALSE(next.inLibrary(second));
    EXPECT_EQ(next.queue(), QStringList({single, first})) << "the queue keeps what leaves the library";
}

TEST_F(LibraryFilesTest, QueueEditsSayWhetherTheyChangedAnything)
{
    const QString a = song(QStringLiteral("a.mp3"));
    const QString b = song(QStringLiteral("b.mp3"));
    const QString c = song(QStringLiteral("c.mp3"));
    // Only a path: the file is never created, so reordering has a song to drop.
    const QString gone = home.filePath(QStringLiteral("music/gone.mp3"));
    LibraryFiles files;
    files.load();

    struct Case {
        const char* what;
        std::function<bool()> edit;
        bool changed;
        QStringList queue;
    };
    // The cases share one `files` and build on each other, so their order matters: each expected
    // queue is the state the next edit starts from. Reordering {a, b, c} by {c, gone, a, b, c}
    // gives {c, a, b}, the first c counting.
    const Case cases[] = {
        {"append", [&] { return files.addToQueue(a); }, true, {a}},
        {"append a queued song", [&] { return files.addToQueue(a); }, false, {a}},
        {"append nothing", [&] { return files.addToQueue(QString()); }, false, {a}},
        {"append two more", [&] { return files.addToQueue(b) && files.addToQueue(c); }, true, {a, b, c}},
        {"reorder, a missing song and a repeat dropped", [&] { return files.reorderQueue({c, gone, a, b, c}); }, true,
         {c, a, b}},
        {"reorder into the same order", [&] { return files.reorderQueue({c, a, b}); }, false, {c, a, b}},
        {"remove", [&] { return files.removeFromQueue(a); }, true, {c, b}},
        {"remove a song not queued", [&] { return files.removeFromQueue(a); }, false, {c, b}},
        {"replace, repeats once", [&] { files.replaceQueue({b, a, b}); return true; }, true, {b, a}},
        {"clear", [&] { return files.clearQueue(); }, true, {}},
        {"clear an empty queue", [&] { return files.clearQueue(); }, false, {}},
    };
    // This `c` is the case and hides the song of that name; the edits captured the song by
    // reference and still use it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.edit(), c.changed) << c.what;
        EXPECT_EQ(files.queue(), c.queue) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/queue.json"))))
        << "edits are written only when the owner saves";
}

} // namespace
} // namespace aurel
