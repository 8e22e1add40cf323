/*
 * Changes playlists through a Store on a real file, then checks the outcome in memory, by signal
 * counts and by opening another Store on the same path, which stands for a restart. Playlists are
 * addressed by the identifier create returns, while lists holds them by position. Order matters
 * where a file is prepared: a Store reads it when constructed, so the content has to be on disk
 * first, and a later change is what rewrites it. The last case blocks the folder and follows
 * writeFailed through refusal, recovery and a write left pending.
 */
#include "core/playlists/Store.h"

#include "tests/support/BlockedFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

namespace aurel::plist {
namespace {

using test::u;

// A file that can't be opened gives the same empty array as an empty file, so checks for a file's
// absence use QFileInfo::exists instead.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT returns from this helper only, and the calling test runs on. The content is flushed
// and closed when the QFile goes out of scope, so a Store built afterwards reads all of it.
void writeAll(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Every store of a test works on "playlists.json" in a folder the test owns (made on
// the first write, as in the program).
class StoreTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a path without a
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString file() const { return dir.filePath(QStringLiteral("AurelPlayer/playlists.json")); }
    void writeFile(const QByteArray& content)
    {
        // QFile creates a file but not its folders; without this the open in writeAll would fail
        // on a fresh directory.
        QDir().mkpath(QFileInfo(file()).absolutePath());
        writeAll(file(), content);
    }

    // Removed with its contents when the fixture is destroyed. Each test gets its own fixture, so
    // no playlist file carries over to the next.
    QTemporaryDir dir;
};

TEST_F(StoreTest, PlaylistsComeBackAfterARestartWithTheirIdentifiersNamesAndSongOrder)
{
    QString rock;
    QString quiet;
    {
        // This store is gone at the end of the block, so what the second one finds below can only
        // have come from the disk.
        Store store(file());
        EXPECT_TRUE(store.lists.isEmpty());
        rock = store.create(u("摇滚"));
        quiet = store.create(QStringLiteral("Quiet"));
        EXPECT_EQ(store.addSongs(rock, {QStringLiteral("/m/b.mp3"), QStringLiteral("/m/a.flac"), u("/m/梦里.mp3")}), 3);
        EXPECT_EQ(store.addSongs(quiet, {QStringLiteral("/m/c.ogg")}), 1);
    }
    EXPECT_FALSE(QUuid::fromString(rock).isNull());
    // 32 hexadecimal digits and 4 hyphens make 36; with braces it would be 38.
    EXPECT_EQ(rock.size(), 36) << "a UUID without braces";
    EXPECT_NE(rock, quiet);

    Store again(file());
    ASSERT_EQ(again.lists.size(), 2);
    EXPECT_EQ(again.lists[0].id, rock);
    EXPECT_EQ(again.lists[0].name, u("摇滚"));
    EXPECT_EQ(again.lists[0].songs,
              QStringList({QStringLiteral("/m/b.mp3"), QStringLiteral("/m/a.flac"), u("/m/梦里.mp3")}));
    EXPECT_EQ(again.lists[1].id, quiet);
    EXPECT_EQ(again.indexOf(quiet), 1);
    EXPECT_TRUE(again.contains(quiet, QStringLiteral("/m/c.ogg")));
    EXPECT_FALSE(again.contains(quiet, QStringLiteral("/m/C.ogg"))) << "paths compare case-sensitively";
    EXPECT_EQ(again.find(QStringLiteral("no-such-id")), nullptr);

    // The file other programs (and older versions) read: an indented object with the
    // version and the playlists' members in alphabetical order.
    const QByteArray text = readAll(file());
    EXPECT_TRUE(text.contains("\n    ")) << "written indented";
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(root.value(QLatin1String("version")).toInt(), 1);
    const QJsonObject first = root.value(QLatin1String("lists")).toArray().at(0).toObject();
    // QJsonObject::keys() returns sorted names whatever the order in the file, so this proves
    // which members exist. Order in the file is checked on the raw text in the next step.
    EXPECT_EQ(first.keys(), QStringList({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("songs")}));
    EXPECT_LT(text.indexOf("\"lists\""), text.indexOf("\"version\""));
}

// Trimming comes before the comparison with existing names: the padded second name becomes equal
// to the first and therefore gets "(2)".
TEST_F(StoreTest, NewPlaylistsGetTrimmedNamesNumberedUntilFree)
{
    Store store(file());
    const QString first = store.create(u("我的歌单"));
    const QString second = store.create(u("  我的歌单 "));
    const QString third = store.create(u("我的歌单"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    ASSERT_FALSE(third.isEmpty());
    EXPECT_EQ(store.find(first)->name, u("我的歌单"));
    EXPECT_EQ(store.find(second)->name, u("我的歌单 (2)"));
    EXPECT_EQ(store.find(third)->name, u("我的歌单 (3)"));

    // "(2)" taken by a rename: the next free number is searched over all names again.
    ASSERT_TRUE(store.remove(second));
    ASSERT_TRUE(store.rename(third, u("我的歌单 (2)")));
    // The rename gave up "(3)", so the names in use are now the plain one and "(2)", which makes 3
    // the first free number.
    EXPECT_EQ(store.find(store.create(u("我的歌单")))->name, u("我的歌单 (3)"));
}

// Guards against building the numbered name with chained QString::arg calls. With the pattern "%1
// (%2)", inserting "100%2" first gives "100%2 (%2)", and the next call would replace both markers,
// leaving "1002 (2)".
TEST_F(StoreTest, ANameHoldingPercentMarkersIsStoredAsTyped)
{
    {
        Store store(file());
        EXPECT_EQ(store.find(store.create(QStringLiteral("100%2")))->name, QStringLiteral("100%2"));
        EXPECT_EQ(store.find(store.create(QStringLiteral("100%2")))->name, QStringLiteral("100%2 (2)"))
            << "the number goes after the name, never into it";
        EXPECT_EQ(store.find(store.create(QStringLiteral("%1%2")))->name, QStringLiteral("%1%2"));
    }
    // Names are taken from the JSON itself, not through another Store, so a change made on writing
    // can't be hidden by a matching one on reading.
    QStringList stored;
    for (const QJsonValue& list : QJsonDocument::fromJson(readAll(file())).object().value(QStringLiteral("lists")).toArray())
        stored << list.toObject().value(QStringLiteral("name")).toString();
    EXPECT_EQ(stored, QStringList({QStringLiteral("100%2"), QStringLiteral("100%2 (2)"), QStringLiteral("%1%2")}));
}

TEST_F(StoreTest, ABlankNameCreatesNothingAndWritesNothing)
{
    Store store(file());
    EXPECT_TRUE(store.create(QStringLiteral("   ")).isEmpty());
    EXPECT_TRUE(store.create(QString()).isEmpty());
    EXPECT_TRUE(store.lists.isEmpty());
    // Creating the store and two refused names must leave no file behind; the first write would
    // have made it.
    EXPECT_FALSE(QFileInfo::exists(file()));
}

TEST_F(StoreTest, RenameAndDeleteChangeOnlyTheirPlaylist)
{
    Store store(file());
    const QString a = store.create(QStringLiteral("A"));
    const QString b = store.create(QStringLiteral("B"));
    store.addSongs(b, {QStringLiteral("/m/x.mp3")});

    // Unlike create, rename adds no number: "  A " is trimmed to "A" and kept although the other
    // playlist has that name. The identifiers still tell the two apart.
    EXPECT_TRUE(store.rename(b, QStringLiteral("  A ")));
    EXPECT_EQ(store.find(b)->name, QStringLiteral("A")) << "renaming to another playlist's name is allowed";
    EXPECT_EQ(store.find(a)->name, QStringLiteral("A"));
    EXPECT_FALSE(store.rename(b, QStringLiteral("  ")));
    EXPECT_EQ(store.find(b)->name, QStringLiteral("A")) << "a blank name leaves the playlist as it was";
    EXPECT_FALSE(store.rename(QStringLiteral("gone"), QStringLiteral("C")));

    EXPECT_TRUE(store.remove(a));
    // The identifier is already gone, so the second removal reports that nothing changed.
    EXPECT_FALSE(store.remove(a));
    Store again(file());
    ASSERT_EQ(again.lists.size(), 1);
    EXPECT_EQ(again.lists[0].id, b) << "identifiers survive renames";
    EXPECT_EQ(again.lists[0].songs, QStringList({QStringLiteral("/m/x.mp3")}));
}

TEST_F(StoreTest, SongsAreAddedOnceAndRemovedEverywhere)
{
    Store store(file());
    const QString id = store.create(QStringLiteral("L"));
    // Of the five entries two count: the repeated path, the single space and the null string are
    // dropped. The result is the number really added, not the number passed in.
    EXPECT_EQ(store.addSongs(id, {QStringLiteral("/m/a.mp3"), QStringLiteral("/m/a.mp3"), QStringLiteral(" "),
                                  QString(), QStringLiteral("/m/b.mp3")}),
              2);
    EXPECT_EQ(store.find(id)->songs, QStringList({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")}));
    EXPECT_EQ(store.addSongs(QStringLiteral("gone"), {QStringLiteral("/m/c.mp3")}), 0);
    EXPECT_EQ(store.addSongs(id, {}), 0);

    // Nothing new: the file is not written (here: not brought back after deletion).
    ASSERT_TRUE(QFile::remove(file()));
    EXPECT_EQ(store.addSongs(id, {QStringLiteral("/m/b.mp3"), QStringLiteral("/m/a.mp3")}), 0);
    EXPECT_FALSE(store.removeSong(id, QStringLiteral("/m/zzz.mp3")));
    EXPECT_FALSE(QFileInfo::exists(file()));

    // A real change writes the complete state, so the deleted file comes back holding the
    // remaining song.
    EXPECT_TRUE(store.removeSong(id, QStringLiteral("/m/a.mp3")));
    // The temporary Store lives until the end of the statement, so the pointer from find stays
    // valid for the comparison.
    EXPECT_EQ(Store(file()).find(id)->songs, QStringList({QStringLiteral("/m/b.mp3")}));
}

TEST_F(StoreTest, EveryChangeIsAnnouncedOnceAndARefusedOneNotAtAll)
{
    Store store(file());
    const QString id = store.create(QStringLiteral("L"));
    store.addSongs(id, {QStringLiteral("/m/a.mp3")});
    // Attached after the setup calls, so their signals aren't recorded.
    QSignalSpy changed(&store, &Store::changed);

    struct Case {
        const char* what;
        std::function<void()> act;
        int announced;
    };
    // The rows share one store and depend on their order: "songs already there" repeats a path
    // added in the row before, and the last row removes the playlist that its predecessor already
    // removed. Two songs added in one call still count as one announcement.
    const Case cases[] = {
        {"a new playlist", [&] { store.create(QStringLiteral("M")); }, 1},
        {"a blank name", [&] { store.create(QStringLiteral(" ")); }, 0},
        {"a rename", [&] { store.rename(id, QStringLiteral("N")); }, 1},
        {"a blank rename", [&] { store.rename(id, QStringLiteral(" ")); }, 0},
        {"two songs added", [&] { store.addSongs(id, {QStringLiteral("/m/b.mp3"), QStringLiteral("/m/c.mp3")}); }, 1},
        {"songs already there", [&] { store.addSongs(id, {QStringLiteral("/m/b.mp3")}); }, 0},
        {"a song removed", [&] { store.removeSong(id, QStringLiteral("/m/a.mp3")); }, 1},
        {"a song not there", [&] { store.removeSong(id, QStringLiteral("/m/a.mp3")); }, 0},
        {"the playlist removed", [&] { store.remove(id); }, 1},
        {"an unknown playlist removed", [&] { store.remove(id); }, 0},
    };
    for (const Case& c : cases) {
        // Without this the counts would add up from row to row.
        changed.clear();
        c.act();
        EXPECT_EQ(changed.count(), c.announced) << c.what;
    }
}

TEST_F(StoreTest, OddFilesLoadWhatTheyHoldAndNothingElse)
{
    struct Case {
        const char* what;
        const char* content;
        int lists;
        // Compared only when at least one playlist loaded; rows expecting none leave it empty.
        QStringList firstSongs;
    };
    // In the second row the first entry lacks a name, the next an identifier, and 3 is no object,
    // so only "i2" remains; it has no songs member and loads with an empty list. The cut text ends
    // before its entry has a name, so nothing loads from it either.
    const Case cases[] = {
        {"songs with an empty text, a repeat and a number", R"({"lists":[{"id":"i1","name":"n","songs":["/a.mp3","","/a.mp3",7]}]})", 1,
         {QStringLiteral("/a.mp3")}},
        {"a playlist without a name, one without an identifier, a number",
         R"({"lists":[{"id":"i1","songs":["/a.mp3"]},{"name":"n"},3,{"id":"i2","name":"kept"}]})", 1, {}},
        {"no lists member", R"({"version":1})", 0, {}},
        {"lists is not an array", R"({"lists":{"id":"i1","name":"n"}})", 0, {}},
        {"top level is an array", R"([{"id":"i1","name":"n"}])", 0, {}},
        {"not JSON at all", "{\"lists\":[{\"id\":\"i1\",", 0, {}},
        {"an empty file", "", 0, {}},
        {"two playlists with one identifier load as they are",
         R"({"lists":[{"id":"i1","name":"n","songs":[]},{"id":"i1","name":"n"}]})", 2, {}},
    };
    for (const Case& c : cases) {
        // Truncates, so each row replaces the content of the one before; it has to happen before
        // the Store is constructed.
        writeFile(c.content);
        Store store(file());
        EXPECT_EQ(store.lists.size(), c.lists) << c.what;
        if (!store.lists.isEmpty()) {
            EXPECT_EQ(store.lists[0].songs, c.firstSongs) << c.what;
        }
        EXPECT_EQ(readAll(file()), QByteArray(c.content)) << c.what << ": reading never rewrites the file";
    }
}

TEST_F(StoreTest, ADamagedFileIsKeptAsABackupBeforeTheFirstRewriteAndNeverOverwritten)
{
    // One good playlist, one that lost its name, one song that is not text: what the
    // store keeps in memory is the good part; the user's file survives beside the new one.
    const QByteArray damaged =
        R"({"lists":[{"id":"i1","name":"Good","songs":["/a.mp3",42]},{"id":"i2","songs":["/b.mp3"]}],"version":1})";
    writeFile(damaged);
    const QString backup = file() + QStringLiteral(".bak");
    {
        Store store(file());
        ASSERT_EQ(store.lists.size(), 1);
        EXPECT_EQ(store.lists[0].songs, QStringList({QStringLiteral("/a.mp3")}));
        // This file is valid JSON with unusable entries, and its copy waits for the first rewrite.
        // A file cut short, as in DamagedListsTest.cpp, is copied as soon as it is read.
        EXPECT_FALSE(QFileInfo::exists(backup)) << "nothing is copied until the file is rewritten";

        ASSERT_FALSE(store.create(QStringLiteral("New")).isEmpty());
        EXPECT_EQ(readAll(backup), damaged) << "the file exactly as read";
        // "Good" and "New": the entry without a name is no longer in the rewritten file, and only
        // the backup still holds it.
        EXPECT_EQ(Store(file()).lists.size(), 2);

        store.addSongs(store.lists[0].id, {QStringLiteral("/c.mp3")});
        EXPECT_EQ(readAll(backup), damaged) << "later writes leave the copy alone";
    }

    // A second damage, later: the first copy stays, the new one goes next to it.
    const QByteArray garbage = "{\"lists\": [ truncated";
    // Replaces the repaired file. A new Store has to be built afterwards, because damage is found
    // while reading.
    writeFile(garbage);
    Store store(file());
    EXPECT_TRUE(store.lists.isEmpty());
    store.create(QStringLiteral("Fresh"));
    EXPECT_EQ(readAll(backup), damaged);
    // ".bak" is taken by the first copy, so the second gets the number 2 and neither is lost.
    EXPECT_EQ(readAll(file() + QStringLiteral(".bak.2")), garbage);

    // A whole file needs no copy.
    Store whole(file());
    // Forces a rewrite; without one, a missing third copy would prove nothing.
    whole.create(QStringLiteral("More"));
    EXPECT_FALSE(QFileInfo::exists(file() + QStringLiteral(".bak.3")));
}

TEST_F(StoreTest, AFileThatCannotBeWrittenIsReportedBySaveAndTheChangeStaysInMemory)
{
    // Built while nothing exists at the path, so it starts empty; the obstacle is put there only
    // afterwards.
    Store store(file());
    // A folder where the file should be: no file can be written there.
    ASSERT_TRUE(QDir().mkpath(file()));
    const QString id = store.create(QStringLiteral("L"));
    EXPECT_FALSE(id.isEmpty()) << "the identifier comes back even when the write failed";
    EXPECT_EQ(store.lists.size(), 1);
    // create returns the identifier whatever happened to the write; the result of save is what
    // shows the failure.
    EXPECT_FALSE(store.save());
}

// Needs AUREL_DATA_DIR in the environment. cleanPath drops a trailing slash, so the joined path
// has a single separator.
TEST(StoreFile, TheProgramsStoreLivesInTheDataFolder)
{
    // The test program's data folder is private to this run.
    EXPECT_EQ(Store::defaultFilePath(),
              QDir::cleanPath(qEnvironmentVariable("AUREL_DATA_DIR")) + QStringLiteral("/playlists.json"));
}

} // namespace
} // namespace aurel::plist

namespace aurel::plist {
namespace {

TEST(StoreWriteFailure, ARefusedWriteIsAnnouncedOnceAndTheNextChangeWritesEverything)
{
    for (const test::WriteBlock* block : test::writeBlocksForThisUser()) {
        const test::WriteBlock& cause = *block;
        // A new folder for each cause, so no file or block from the previous round affects this
        // one.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString folder = home.filePath(QStringLiteral("roaming/AurelPlayer"));
        const QString file = folder + QStringLiteral("/playlists.json");
        Store store(file);
        QSignalSpy refused(&store, &Store::writeFailed);
        // Blocked only after the Store was built and the spy attached, so loading meets a missing
        // file and the first refusal is counted.
        ASSERT_TRUE(cause.block(folder)) << cause.what;

        const QString rock = store.create(QStringLiteral("Rock"));
        ASSERT_EQ(refused.count(), 1) << cause.what;
        // Only the start of the path is compared, so the signal may name the file or a folder
        // above it, down from "roaming".
        EXPECT_TRUE(refused[0][0].toString().startsWith(home.filePath(QStringLiteral("roaming"))))
            << cause.what << ": " << refused[0][0].toString().toStdString();
        EXPECT_FALSE(refused[0][1].toString().isEmpty()) << cause.what << ": the system's reason";
        // The song is added in memory and its write is refused too, but the count stays at 1.
        store.addSongs(rock, {QStringLiteral("/m/a.mp3")});
        EXPECT_EQ(refused.count(), 1) << cause.what << ": the same refusal is told once";

        ASSERT_TRUE(cause.unblock(folder)) << cause.what;
        // One successful write carries everything held back: "Rock", its song and the new "Jazz".
        store.create(QStringLiteral("Jazz"));
        EXPECT_EQ(refused.count(), 1) << cause.what;
        Store reread(file);
        ASSERT_EQ(reread.lists.size(), 2) << cause.what << ": both playlists reached the disk";
        EXPECT_EQ(reread.lists[0].songs, QStringList({QStringLiteral("/m/a.mp3")})) << cause.what;

        // Refused again after a write that worked: told again; at quit it is written.
        ASSERT_TRUE(cause.block(folder)) << cause.what;
        // The write of "Jazz" worked in between, so this refusal counts as a new one and the count
        // goes from 1 to 2.
        store.remove(rock);
        EXPECT_EQ(refused.count(), 2) << cause.what;
        ASSERT_TRUE(cause.unblock(folder)) << cause.what;
        // No further change is made here; the refused removal alone is still to be written, and
        // afterwards only "Jazz" is on disk.
        store.writePending();
        EXPECT_EQ(Store(file).lists.size(), 1) << cause.what;
    }
}

} // namespace
} // namespace aurel::plist
