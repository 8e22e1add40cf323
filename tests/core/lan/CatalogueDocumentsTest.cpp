/*
 * Checks the two JSON documents built from what a LanServer shares: the file list, with pitches
 * where the cache has them, and the playlists. A test writes real files and, when pitches matter,
 * a cache file into a temporary folder, tells the server what is shared, then builds the document.
 * The stamp in a cache entry ties it to a file on disk, so a file needs its final size and time
 * before stampOf() is called on it. The server runs only in the last test, which fetches the same
 * content over HTTP.
 */
#include "core/lan/CatalogueDocuments.h"

#include "core/cache/FileStamp.h"
#include "core/lan/LanServer.h"
#include "tests/core/lan/LanFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

namespace aurel {
namespace {

using test::exchange;
using test::loopbackOptions;

// Comparing parsed objects makes key order and spacing irrelevant. Text that does not parse, or
// whose top level is an array, gives an empty object.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonObject pitch(double hz, double conf = 0)
{
    QJsonObject o{{"hz", hz}};
    // A confidence of 0 leaves the key out, since an object with an extra conf of 0 would not
    // compare equal to one without it.
    if (conf > 0)
        o.insert("conf", conf);
    return o;
}

// Members are initialised in the order declared, and the chain depends on it: dataDir_ is built
// from dir_ and dataEnv_ from dataDir_, before server_ exists. Destruction runs backwards, so the
// folder is removed after the server is gone.
class CatalogueDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A file of `size` bytes last written at `mtime` (seconds since 1970).
    QString file(const QString& relative, int size, time_t mtime = 1700000000)
    {
        const QString full = dir_.path() + "/" + relative;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'a'));
        // Closed before the time is set: data flushed later would move the modification time to
        // the present.
        f.close();
        struct utimbuf times{mtime, mtime};
        ::utime(full.toUtf8().constData(), &times);
        return full;
    }
    QString missing(const QString& relative) const { return dir_.path() + "/" + relative; }
    // Calls the stamp function of core/cache, so a matching entry needs no knowledge of the
    // stamp's format here.
    static QString stampOf(const QString& path) { return QString::fromStdString(fileSizeMtime(path.toStdString())); }
    // The measurement cache file the program writes, in the data folder of this test.
    void writeCache(const QJsonObject& entries)
    {
        QDir().mkpath(dataDir_);
        QFile f(dataDir_ + "/detect_cache_v5.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f goes out of scope, before the caller can ask for a
        // document.
        f.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    }
    static QJsonObject entry(double hz, double conf, const QString& stamp, bool rc = false)
    {
        QJsonObject e{{"hz", hz}, {"conf", conf}, {"sm", stamp}, {"md5", ""}, {"lu", 0}};
        // Left out when false, so an unconfirmed entry is one without the key.
        if (rc)
            e.insert("rc", true);
        return e;
    }

    QTemporaryDir dir_;
    QString dataDir_ = dir_.path() + "/data";
    test::ScopedSwitch dataEnv_{"AUREL_DATA_DIR", dataDir_.toUtf8().constData()};
    LanServer server_{loopbackOptions()};
};

TEST_F(CatalogueDocumentsTest, NothingSharedGivesAnEmptyFileList)
{
    // Compared as exact bytes: with nothing shared the file list has neither a lists nor a pitches
    // key, while the lists document keeps its empty array.
    EXPECT_EQ(buildFileListJson(server_), "{\"files\":[]}");
    EXPECT_EQ(buildListsJson(server_), "{\"lists\":[],\"ok\":true}");
}

TEST_F(CatalogueDocumentsTest, TheLibraryAndPlaylistsAreOfferedByFileName)
{
    const QString first = file("a/x.mp3", 10);
    const QString second = file("b/x.mp3", 20);
    const QString song = file("c/Song.flac", 30);
    const QString gone = missing("old/gone.mp3");
    const QString extra = file("p/extra.mp3", 40);
    const QString deleted = missing("p/deleted.mp3");
    const QString cover = file("c/cover.jpg", 5);
    const QList<plist::UserList> lists{
        {"id-1", "跑步", {song, extra, deleted, cover}},
        {"id-2", "Empty", {}},
    };
    syncShareCatalog(server_, {first, second, song, gone}, lists);

    EXPECT_EQ(server_.offeredFiles()->pathOf(u"x.mp3"), second) << "the later of two files with one name";
    EXPECT_EQ(server_.offeredFiles()->pathOf(u"extra.mp3"), extra) << "a playlist song outside the library";
    EXPECT_FALSE(server_.offeredFiles()->contains(u"deleted.mp3"));
    EXPECT_EQ(server_.offeredFiles()->pathOf(u"gone.mp3"), gone) << "library files are listed unchecked";

    const QJsonObject list = object(buildFileListJson(server_));
    // Plain character order would put Song.flac first, since capitals precede small letters;
    // without regard to case it falls between gone.mp3 and x.mp3.
    EXPECT_EQ(list.value("files").toArray(), (QJsonArray{"extra.mp3", "gone.mp3", "Song.flac", "x.mp3"}))
        << "audio names only, once each, sorted without regard to case";
    EXPECT_EQ(list.value("lists").toArray(), (QJsonArray{"跑步", "Empty"}));
    EXPECT_FALSE(list.contains("pitches")) << "no cache file";

    // A playlist keeps its own order, Song.flac before extra.mp3, and loses the missing song and
    // the cover picture; a playlist without songs stays.
    EXPECT_EQ(object(buildListsJson(server_)),
              object(QStringLiteral("{\"lists\":[{\"files\":[\"Song.flac\",\"extra.mp3\"],\"name\":\"跑步\"},"
                                    "{\"files\":[],\"name\":\"Empty\"}],\"ok\":true}")
                         .toUtf8()));
}

// A cache entry is keyed by a full path, and its stamp starts with the file size. An entry under
// the file's own path is not required: copied.mp3 is found through a backup path by its name and
// its 130 bytes. The files all have different sizes, so no entry fits a neighbour.
TEST_F(CatalogueDocumentsTest, PitchesComeFromMatchingCacheEntries)
{
    const QString confirmed = file("lib/confirmed.mp3", 100);
    const QString unsettled = file("lib/unsettled.mp3", 110);
    const QString changed = file("lib/changed.mp3", 120);
    const QString copied = file("lib/copied.mp3", 130);
    const QString agreeing = file("lib/agreeing.mp3", 140);
    const QString disagreeing = file("lib/disagreeing.mp3", 150);
    const QString exact = file("lib/exact.mp3", 160);
    const QString noConf = file("lib/noconf.mp3", 170);
    const QString gone = missing("lib/gone.mp3");
    QJsonObject cache;
    // This entry and the next hold the same 432.1 and 0.3 and a matching stamp each; the rc flag
    // alone decides which one is offered.
    cache.insert(confirmed, entry(432.1, 0.3, stampOf(confirmed), true));
    cache.insert(unsettled, entry(432.1, 0.3, stampOf(unsettled)));
    // Right path and high confidence, so only the stamp can rule it out: 999 bytes against the
    // real 120.
    cache.insert(changed, entry(440, 0.9, "999|-4737664000000000000")); // another size since
    cache.insert(dir_.path() + "/backup/copied.mp3", entry(441.5, 0.8, "130|-1000000000")); // same size, other time
    cache.insert(dir_.path() + "/b1/agreeing.mp3", entry(442, 0.8, "140|-1"));
    // 0.0005 Hz away from the other copy still counts as agreement; the 4 Hz between 442 and 446
    // below do not.
    cache.insert(dir_.path() + "/b2/agreeing.mp3", entry(442.0005, 0.7, "140|-2"));
    cache.insert(dir_.path() + "/b1/disagreeing.mp3", entry(442, 0.8, "150|-1"));
    cache.insert(dir_.path() + "/b2/disagreeing.mp3", entry(446, 0.8, "150|-2"));
    cache.insert(dir_.path() + "/b1/exact.mp3", entry(443, 0.8, "160|-1"));
    // 443 and 447 disagree too, but this stamp equals the file's own and settles the matter.
    cache.insert(dir_.path() + "/b2/exact.mp3", entry(447, 0.9, stampOf(exact)));
    cache.insert(noConf, entry(436, 0, stampOf(noConf), true));
    cache.insert(gone, entry(436, 0.9, "10|-1"));
    writeCache(cache);
    server_.setPlaylistFiles({confirmed, unsettled, changed, copied, agreeing, disagreeing, exact, noConf, gone});

    const QJsonObject pitches = object(buildFileListJson(server_)).value("pitches").toObject();
    EXPECT_EQ(pitches.value("confirmed.mp3").toObject(), pitch(432.1, 0.3)) << "confirmed despite a low confidence";
    EXPECT_FALSE(pitches.contains("unsettled.mp3")) << "low confidence and not confirmed";
    EXPECT_FALSE(pitches.contains("changed.mp3")) << "the file changed size since";
    EXPECT_EQ(pitches.value("copied.mp3").toObject(), pitch(441.5, 0.8)) << "the only copy with that name and size";
    EXPECT_EQ(pitches.value("agreeing.mp3").toObject(), pitch(442, 0.8)) << "copies that agree: the first";
    EXPECT_FALSE(pitches.contains("disagreeing.mp3")) << "copies that disagree";
    EXPECT_EQ(pitches.value("exact.mp3").toObject(), pitch(447, 0.9)) << "the copy with the very stamp";
    EXPECT_EQ(pitches.value("noconf.mp3").toObject(), pitch(436)) << "no confidence: hz alone";
    EXPECT_FALSE(pitches.contains("gone.mp3"));
    // The five are confirmed, copied, agreeing, exact and noconf; the count catches a pitch under
    // a name not checked above.
    EXPECT_EQ(pitches.size(), 5);
}

TEST_F(CatalogueDocumentsTest, ADamagedCacheFileGivesNoPitches)
{
    const QString song = file("lib/song.mp3", 100);
    server_.setPlaylistFiles({song});
    QDir().mkpath(dataDir_);
    QFile f(dataDir_ + "/detect_cache_v5.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text ends inside the stamp string, so the document as a whole does not parse, although
    // its hz value is complete. The song must still be listed, without a pitches key.
    f.write("{\"" + song.toUtf8() + "\":{\"hz\":432,\"conf\":0.9,\"sm\":\"" + stampOf(song).toUtf8()); // cut short
    f.close();
    EXPECT_EQ(object(buildFileListJson(server_)), object("{\"files\":[\"song.mp3\"]}"));
}

TEST_F(CatalogueDocumentsTest, TheSharedFolderIsListedBesideTheLibrary)
{
    // The library's top.mp3 has 10 bytes and the shared one 12, so the Content-Length checked
    // below shows which is served.
    const QString libraryClash = file("lib/top.mp3", 10);
    const QString libraryOwn = file("lib/own.flac", 11);
    file("share/top.mp3", 12);
    const QString deep = file("share/Live/deep.flac", 13);
    file("share/readme.txt", 14);
    file("outside/secret.mp3", 15);
    // Both links sit inside the share but lead out of it, one to a file and one to a folder;
    // neither may add a name to the list.
    ASSERT_TRUE(QFile::link(dir_.path() + "/outside/secret.mp3", dir_.path() + "/share/link.mp3"));
    ASSERT_TRUE(QFile::link(dir_.path() + "/outside", dir_.path() + "/share/linked-folder"));
    writeCache(QJsonObject{{deep, entry(435, 0.9, stampOf(deep))}});
    server_.setPlaylistFiles({libraryClash, libraryOwn});
    server_.setSharedFolder(dir_.path() + "/share");

    const QJsonObject list = object(buildFileListJson(server_));
    EXPECT_EQ(list.value("files").toArray(), (QJsonArray{"Live/deep.flac", "own.flac", "top.mp3"}));
    // The pitch is keyed by the listed name, folder included, while its cache entry is keyed by
    // the full path.
    EXPECT_EQ(list.value("pitches").toObject(), (QJsonObject{{"Live/deep.flac", pitch(435, 0.9)}}));

    // Served through the HTTP route: the library's top.mp3 wins the clash.
    ASSERT_TRUE(server_.start(0, 0).serving());
    // The server was started on port 0, which lets the system pick a free port, so the number has
    // to be asked for.
    const QByteArray top = exchange(server_.httpPort(), "GET /top.mp3 HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(top.contains("Content-Length: 10\r\n"));
    const QByteArray live = exchange(server_.httpPort(), "GET /Live/deep.flac HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(live.contains("Content-Length: 13\r\n"));
    const QByteArray served = exchange(server_.httpPort(), "GET /list.json HTTP/1.1\r\n\r\n");
    // QJsonObject keeps its keys sorted, so writing the parsed list out again gives comparable
    // bytes; endsWith skips the response head.
    EXPECT_TRUE(served.endsWith(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

} // namespace
} // namespace aurel
