/*
 * Checks how song lists travel between memory and their JSON files, and that no stored entry is
 * lost on the way. SongListFile reads and writes a single list, and LibraryFiles holds the library
 * and the queue on top of it. Reading drops what cannot be used, and the object remembers that it
 * did, so the next write first sets the list as it was read aside as a .bak copy. That is why the
 * tests save through the same object that loaded, and use a fresh one when they want to see what
 * is on disk. The data folder is chosen through an environment variable.
 */
#include "core/library/AudioFileNames.h"
#include "core/library/LibraryFiles.h"
#include "core/library/SongListFile.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <stop_token>
#include <sys/resource.h>

namespace aurel {
namespace {

// A file that cannot be opened gives the same empty result as an empty file, so a comparison with
// empty content does not prove that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folder first, since QFile does not create one. A failed ASSERT ends just this helper;
// the calling test is marked as failed but runs on.
void writeAll(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Adds quotes without escaping anything, so it suits text free of quotes, backslashes and control
// characters.
QByteArray jsonText(const QString& text)
{
    return QByteArray("\"") + text.toUtf8() + "\"";
}

// A data folder and a music folder of the test's own.
class SongListFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir().mkpath(home.filePath(QStringLiteral("music")));
    }

    // The file has to exist, because loadSongs leaves out paths that are not on disk.
    QString song(const QString& name)
    {
        const QString path = home.filePath(QStringLiteral("music/") + name);
        writeAll(path, "not really audio; the library only looks at names");
        return path;
    }
    QString dataFile(const QString& name) const { return home.filePath(QStringLiteral("data/") + name); }

    QTemporaryDir home;
    // Has to stay below home: members are initialised in the order of their declaration, and this
    // one asks home for its path.
    test::ScopedSwitch dataDir{"AUREL_DATA_DIR", QFile::encodeName(home.filePath(QStringLiteral("data"))).constData()};
};

TEST(AudioFileNames, TheLibraryTakesAudioFilesByTheirExtensionInAnyCase)
{
    struct Case {
        const char* path;
        bool audio;
    };
    // The last extension decides: a.tar.wav is audio, a.mp3.part is not. A name like mp3 without a
    // dot has no extension at all.
    const Case cases[] = {
        {"/m/Track.MP3", true},   {"/m/a.flac", true},       {"/m/a.m4b", true},     {"/m/a.midi", true},
        {"/m/a.webm", true},      {"/m/a.Opus", true},       {"/m/a.tar.wav", true}, {"/m/README", false},
        {"/m/a.txt", false},      {"/m/a.mp3.part", false},  {"/m/a.", false},       {"/m/mp3", false},
        {"/m/a.lrc", false},      {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAudio(QString::fromUtf8(c.path)), c.audio) << c.path;
    // A format added or removed has to be changed here as well, so the set cannot change
    // unnoticed.
    EXPECT_EQ(audioExts().size(), 23);
}

TEST_F(SongListFileTest, ListsAreWrittenAsCompactArraysAndReadBack)
{
    SongListFile file(QStringLiteral("queue.json"));
    EXPECT_FALSE(file.exists());
    const QStringList songs{song(QStringLiteral("b.mp3")), song(QString::fromUtf8("梦里.flac"))};
    ASSERT_TRUE(file.save(songs)) << "the data folder is made by the writer";
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(readAll(dataFile(QStringLiteral("queue.json"))),
              "[" + jsonText(songs[0]) + "," + jsonText(songs[1]) + "]");
    EXPECT_EQ(SongListFile(QStringLiteral("queue.json")).loadSongs(), songs);
}

TEST_F(SongListFileTest, WrongTypedEntriesMissingFilesAndDamagedTextAreSkipped)
{
    const QString kept = song(QStringLiteral("kept.mp3"));
    const QString text = song(QStringLiteral("notes.txt"));
    const QString gone = home.filePath(QStringLiteral("music/gone.mp3"));
    // The two lists show the two stages of reading. strings is every text entry as stored, repeats
    // included; songs is what remains after removing missing files, other file types and repeats.
    // In the second row four strings shrink to one song.
    struct Case {
        const char* what;
        QByteArray content;
        QStringList strings;
        QStringList songs;
    };
    const Case cases[] = {
        {"numbers, null, objects and arrays are not paths",
         "[1," + jsonText(kept) + ",null,{\"a\":1},[\"x\"],true]", {kept}, {kept}},
        {"a missing file, a repeat and a file that is not audio",
         "[" + jsonText(gone) + "," + jsonText(kept) + "," + jsonText(kept) + "," + jsonText(text) + "]",
         {gone, kept, kept, text}, {kept}},
        {"an object instead of an array", "{\"0\":" + jsonText(kept) + "}", {}, {}},
        {"text cut short keeps the entries before the cut", "[" + jsonText(kept) + ",", {kept}, {kept}},
        {"an empty file", "", {}, {}},
    };
    for (const Case& c : cases) {
        writeAll(dataFile(QStringLiteral("library.json")), c.content);
        // A new object for each read, so that nothing remembered from one read can influence the
        // next.
        EXPECT_EQ(SongListFile(QStringLiteral("library.json")).loadStrings(), c.strings) << c.what;
        EXPECT_EQ(SongListFile(QStringLiteral("library.json")).loadSongs(), c.songs) << c.what;
        EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))), c.content) << c.what << ": reading writes nothing";
    }
}

TEST_F(SongListFileTest, ADriveNotMountedYetDoesNotCostTheUserTheirLibrary)
{
    // Songs on a drive that is not there at start-up are not shown, and the next write
    // leaves the list as it was read beside the new file.
    const QString here = song(QStringLiteral("here.mp3"));
    // Two entries would be lost in a rewrite: the song on the absent drive and the 42, which is no
    // path. The bytes are kept to compare the copy with exactly what was there.
    const QByteArray asRead =
        "[" + jsonText(QStringLiteral("/media/usb/away.flac")) + "," + jsonText(here) + ",42]";
    writeAll(dataFile(QStringLiteral("library.json")), asRead);

    SongListFile file(QStringLiteral("library.json"));
    EXPECT_EQ(file.loadSongs(), QStringList{here});
    // Reading alone makes no copy here; it is made when a write is about to replace the list.
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("library.json.bak"))));
    ASSERT_TRUE(file.save({here, song(QStringLiteral("new.mp3"))}));
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json.bak"))), asRead);
    // By now library.json holds the new list. Copying again over the same name would replace the
    // user's original with it.
    ASSERT_TRUE(file.save({here}));
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json.bak"))), asRead) << "the copy is never overwritten";

    // A list read whole makes no copy.
    SongListFile whole(QStringLiteral("library.json"));
    EXPECT_EQ(whole.loadSongs(), QStringList{here});
    // Saving an empty list removes a song, yet no copy is due: the read lost nothing, so the
    // change is the caller's own. A further copy would have been named .bak.2.
    ASSERT_TRUE(whole.save({}));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("library.json.bak.2"))));
}

// The lists are read as stored and looked for on disk later (off the GUI thread): the
// songs found missing then leave the lists in memory, and the files keep them until the
// next write, which leaves the list as it was read beside the new file.
TEST_F(SongListFileTest, SongsFoundMissingAfterTheReadAreKeptBesideTheNextWrite)
{
    const QString here = song(QStringLiteral("here.mp3"));
    const QString queued = song(QStringLiteral("queued.mp3"));
    const QString away = QStringLiteral("/media/usb/away.flac");
    const QByteArray library = "[" + jsonText(away) + "," + jsonText(here) + "," + jsonText(here) + "]";
    const QByteArray queue = "[" + jsonText(queued) + "," + jsonText(away) + "]";
    writeAll(dataFile(QStringLiteral("library.json")), library);
    writeAll(dataFile(QStringLiteral("queue.json")), queue);

    LibraryFiles files;
    files.load();
    EXPECT_EQ(files.library(), QStringList({away, here})) << "as stored, each once, no song looked for";
    EXPECT_EQ(files.queue(), QStringList({queued, away}));
    EXPECT_TRUE(files.inLibrary(away));

    const QStringList missing = SongListFile::missingAmong(files.songsToCheck());
    // songsToCheck covers both lists without merging them, so the song that is in the library and
    // in the queue is reported twice.
    EXPECT_EQ(missing, QStringList({away, away}));
    // Takes the songs out of both lists and tells for each list what left it. The repeated path
    // does no harm: each list reports it once.
    const LibraryFiles::Dropped dropped = files.dropMissing(missing);
    EXPECT_EQ(dropped.library, QStringList{away});
    EXPECT_EQ(dropped.queue, QStringList{away});
    EXPECT_EQ(files.library(), QStringList{here});
    EXPECT_EQ(files.queue(), QStringList{queued});
    EXPECT_FALSE(files.inLibrary(away));
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))), library) << "the look writes nothing";
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("library.json.bak"))));

    // The look happened after the read, but the file still holds the missing song, so this write
    // must set the old list aside just as if the read had dropped it.
    ASSERT_TRUE(files.saveLibrary());
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json.bak"))), library);
    ASSERT_TRUE(files.saveQueue());
    EXPECT_EQ(readAll(dataFile(QStringLiteral("queue.json.bak"))), queue);

    // A look that finds everything: nothing leaves, nothing is kept aside.
    LibraryFiles again;
    again.load();
    EXPECT_TRUE(again.dropMissing(SongListFile::missingAmong(again.songsToCheck())).library.isEmpty());
    ASSERT_TRUE(again.saveLibrary());
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("library.json.bak.2"))));
}

// A look asked to stop ends at the next song and says what it found until then.
TEST_F(SongListFileTest, ALookAskedToStopEndsAtTheNextSong)
{
    std::stop_source stop;
    stop.request_stop();
    // The path does not exist and would be reported by a full look. An empty answer shows that the
    // stop is noticed before the first song is checked.
    EXPECT_TRUE(SongListFile::missingAmong({QStringLiteral("/media/usb/away.flac")}, stop.get_token()).isEmpty());
}

TEST_F(SongListFileTest, AFailedWriteLeavesTheOldFileWhole)
{
    SongListFile file(QStringLiteral("library.json"));
    const QStringList before{song(QStringLiteral("a.mp3"))};
    ASSERT_TRUE(file.save(before));
    const QByteArray old = readAll(dataFile(QStringLiteral("library.json")));

    // Fifty more paths make the text many times longer than the 64 bytes allowed below, so the
    // write is certain to hit the limit.
    QStringList longer = before;
    for (int i = 0; i < 50; ++i)
        longer.append(song(QStringLiteral("song %1.mp3").arg(i)));

    // A disk that fills up halfway through the write: files may not grow past 64 bytes
    // (the signal that would end the process is ignored, so write() just fails).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit and leaves the hard one alone; a process without special rights could
    // not raise a lowered hard limit again.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = file.save(longer);
    // Limit and signal handler apply to the whole process, so both are put back before the first
    // check. A failing check that returned early would otherwise leave them in force for later
    // tests and for the test output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(dataFile(QStringLiteral("library.json"))), old);
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("data"))).entryList(QDir::Files), QStringList{"library.json"})
        << "no half-written file is left behind";
}

} // namespace
} // namespace aurel
