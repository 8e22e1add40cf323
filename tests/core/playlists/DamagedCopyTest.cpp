/*
 * Checks how a list file that cannot be read is kept aside before it is overwritten. The first
 * test goes through the two real writers, the library and the playlists, and looks at the numbered
 * copies left on disk. The second drives DamagedCopy itself: hold() takes the path and the bytes
 * as read, and keepBeforeRewrite() makes sure that a copy of them exists before the file is
 * replaced.
 */
#include "core/library/SongListFile.h"
#include "core/playlists/DamagedCopy.h"
#include "core/playlists/Store.h"

#include "tests/support/FileBytes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace aurel {
namespace {

using test::readAll;
using test::writeAll;

// Both kinds of list file keep their damaged forms by the same rule.
struct Writer {
    const char* what;
    const char* fileName;
    // Reads the (damaged) file and makes one change that writes it; true when written.
    std::function<bool(const QString& file)> readAndChange;
};

// The library is opened by its bare name, which is found through the data folder set in the
// environment, so it ignores the path it is given; the playlist store takes the full path.
const Writer kWriters[] = {
    {"the library", "library.json",
     [](const QString&) {
         // Loading comes before saving because the copy to be kept is of the file as it was read.
         SongListFile file(QStringLiteral("library.json"));
         file.loadSongs();
         return file.save({QStringLiteral("/music/new.mp3")});
     }},
    {"the user playlists", "playlists.json",
     [](const QString& file) {
         plist::Store store(file);
         store.create(QStringLiteral("New"));
         // The damaged file yields no lists, so the new one is alone in memory; its name in the
         // file shows that it was written too.
         return store.lists.size() == 1 && readAll(file).contains("New");
     }},
};

TEST(DamagedCopy, AListWithAHundredOldCopiesIsStillWrittenAndOnlyTheNewestCopiesStay)
{
    for (const Writer& writer : kWriters) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString data = home.filePath(QStringLiteral("data"));
        test::ScopedSwitch dataDir("AUREL_DATA_DIR", data.toUtf8().constData());
        const QString file = data + QLatin1Char('/') + QLatin1String(writer.fileName);

        // Years of damage: ".bak" and ".bak.2" to ".bak.120", each a different text.
        constexpr int kOld = 120;
        // The first copy has no number: 1 gives ".bak", 2 gives ".bak.2".
        auto copy = [&file](int n) {
            return n == 1 ? file + QStringLiteral(".bak") : file + QStringLiteral(".bak.%1").arg(n);
        };
        for (int n = 1; n <= kOld; ++n)
            ASSERT_TRUE(writeAll(copy(n), "old damage " + QByteArray::number(n)));
        // Not copies of the file: left alone whatever their number.
        ASSERT_TRUE(writeAll(file + QStringLiteral(".bak.old"), "mine"));
        // The number 7 is written with leading zeros, a form the copies never have, so it must not
        // be removed as an old one.
        ASSERT_TRUE(writeAll(file + QStringLiteral(".bak.007"), "mine too"));
        const QByteArray damaged = "[ this does not parse";
        ASSERT_TRUE(writeAll(file, damaged));

        EXPECT_TRUE(writer.readAndChange(file)) << writer.what << ": the change reaches the disk";
        EXPECT_NE(readAll(file), damaged) << writer.what;
        // The new copy takes the number after the highest, 121, and fills no gap.
        EXPECT_EQ(readAll(copy(kOld + 1)), damaged) << writer.what << ": the file as read is kept, newest";

        QStringList kept;
        // Walks the numbers upwards, so the names come in numeric order. Of 121 copies the five
        // highest stay, 117 to 121.
        for (int n = 1; n <= kOld + 1; ++n) {
            if (QFileInfo::exists(copy(n)))
                kept.append(QFileInfo(copy(n)).fileName());
        }
        const QString base = QLatin1String(writer.fileName);
        EXPECT_EQ(kept, QStringList({base + ".bak.117", base + ".bak.118", base + ".bak.119", base + ".bak.120",
                                     base + ".bak.121"}))
            << writer.what << ": the " << DamagedCopy::kKeptCopies << " newest copies stay";
        // Old copies keep their own number and text; none is renamed to make room.
        EXPECT_EQ(readAll(copy(kOld)), "old damage " + QByteArray::number(kOld)) << writer.what;
        EXPECT_EQ(readAll(file + QStringLiteral(".bak.old")), "mine") << writer.what;
        EXPECT_EQ(readAll(file + QStringLiteral(".bak.007")), "mine too") << writer.what;
    }
}

TEST(DamagedCopy, ACopyAlreadyOnDiskIsNotWrittenAgainAndDropsNothing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString file = home.filePath(QStringLiteral("queue.json"));
    const QByteArray damaged = "[1,2,3]";
    // Eight copies, more than are normally kept, so any clearing up would show. Only number 4 has
    // the damaged bytes.
    for (int n = 2; n <= 9; ++n)
        ASSERT_TRUE(writeAll(file + QStringLiteral(".bak.%1").arg(n), n == 4 ? damaged : "other"));

    DamagedCopy copy;
    // The bytes are handed over directly and queue.json itself is never created, so the files
    // counted below are the copies alone.
    copy.hold(file, damaged, QStringLiteral("test"));
    // True also when nothing had to be written: the copy found under number 4 serves, and no
    // number 10 is added.
    ASSERT_TRUE(copy.keepBeforeRewrite());
    EXPECT_EQ(copy.keptPath(), file + QStringLiteral(".bak.4"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).size(), 8) << "no copy written, none removed";
}

} // namespace
} // namespace aurel
