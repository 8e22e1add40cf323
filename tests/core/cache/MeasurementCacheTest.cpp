/*
 * Checks a persistent store of measured song pitches, and a smaller list of failed songs, against
 * real files in a temporary folder. A typical test writes a song with a fixed modification time,
 * puts an entry for its path, then reads the result either as raw JSON or through a second cache
 * object, so what reached the disk is judged apart from what is in memory. Many caches live in an
 * inner block because their destructor writes pending changes, which must happen before the next
 * reader opens the file. Later tests cover eviction, import from a text ledger, and writes that
 * race with the first load.
 */
#include "core/cache/FailureList.h"
#include "core/cache/FileStamp.h"
#include "core/cache/MeasurementCache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace aurel {
namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder and
// neither a cache file nor a ledger. QTemporaryDir removes the folder with the fixture.
class MeasurementCacheTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to paths built from
    // an invalid folder.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString cacheFile() const { return dir_.path() + "/detect_cache_v5.json"; }
    QString ledgerFile() const { return dir_.path() + "/save_verify.log"; }
    // Creates or overwrites a song and returns its path, which is also its cache key. The fixed
    // default time lets a second call with the same name and the same number of bytes change the
    // content while the size and time stay equal.
    std::string song(const std::string& name, const QByteArray& bytes, time_t mtime = 1700000000)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The time is set after the close, because flushing buffered bytes would move the
        // modification time to the present again.
        setMtime(path, mtime);
        return path;
    }
    static void setMtime(const std::string& path, time_t mtime)
    {
        struct utimbuf times{mtime, mtime};
        ::utime(path.c_str(), &times);
    }
    // Reads the file from disk without going through a cache. A file that cannot be parsed gives
    // an empty object, so a contains check on it is simply false; one that cannot be opened also
    // fails the test.
    QJsonObject fileJson() const
    {
        QFile f(cacheFile());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    QTemporaryDir dir_;
};

// A stamp is the size, a bar and a signed count of nanoseconds. 1700000000 - 6437664000 =
// -4737664000 seconds, and nine more zeros give the text below, which still fits in a signed
// 64-bit integer.
TEST_F(MeasurementCacheTest, TheStampIsSizeAndWholeSecondsSince2174)
{
    const std::string path = song("a.flac", QByteArray(1234, 'x'), 1700000000);
    // 1700000000 s since 1970 is 6437664000 - 1700000000 s before 2174-01-01.
    EXPECT_EQ(fileSizeMtime(path), "1234|-4737664000000000000");
    // A missing file and a folder both give the empty stamp, and a missing file gives an empty
    // MD5, so callers can tell "no stamp" from a real one without an exception.
    EXPECT_EQ(fileSizeMtime(path + ".missing"), "");
    EXPECT_EQ(fileSizeMtime(dir_.path().toStdString()), "") << "a folder has no stamp";
    // This is the published MD5 of the three bytes "abc", so the expected value does not come from
    // the function being checked.
    EXPECT_EQ(fileMd5(song("b.mp3", "abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(fileMd5(path + ".missing"), "");
}

TEST_F(MeasurementCacheTest, APutIsWrittenWithItsMembersAndReadBack)
{
    const std::string a = song("a.flac", "first song");
    const std::string b = song("b.flac", "second song");
    {
        MeasurementCache cache(cacheFile(), ledgerFile());
        cache.put(a, CacheEntry{.hz = 440.5, .conf = 0.9, .ambiguous = true, .confirmed = true, .altHz = 466.7});
        cache.put(b, CacheEntry{.hz = 432.0, .conf = 0.5, .verifiedCopy = true});
        // The second put falls within the throttle window of the first, so the explicit save is
        // what brings both entries to disk at this point.
        cache.save();
    }
    const QJsonObject root = fileJson();
    const QJsonObject ea = root.value(QString::fromStdString(a)).toObject();
    // QJsonObject returns its keys sorted, so the order here says nothing about the order of
    // writing. This entry is ambiguous, confirmed and has a second pitch, hence a, rc and ah; the
    // other one is only a verified copy, hence vf and none of those three.
    EXPECT_EQ(ea.keys(), (QStringList{"a", "ah", "conf", "hz", "lu", "md5", "rc", "sm"}));
    EXPECT_EQ(ea.value("hz").toDouble(), 440.5);
    // The caller passed no hash: put computes it from the file, which is why the song must exist
    // on disk for this check.
    EXPECT_EQ(ea.value("md5").toString().size(), 32);
    const QJsonObject eb = root.value(QString::fromStdString(b)).toObject();
    EXPECT_EQ(eb.keys(), (QStringList{"conf", "hz", "lu", "md5", "sm", "vf"})) << "flags only when set";

    MeasurementCache again(cacheFile(), ledgerFile());
    const auto entry = again.lookupForPlay(a);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->hz, 440.5);
    EXPECT_TRUE(entry->ambiguous);
    EXPECT_EQ(entry->altHz, 466.7);
    EXPECT_TRUE(entry->confirmed);
    EXPECT_FALSE(entry->verifiedCopy);
}

TEST_F(MeasurementCacheTest, AKeptFileEstimateComesBackExactlyForItsAnalysisWhileTheFileIsUnchanged)
{
    const std::string path = song("a.flac", "measured song", 1700000000);
    // The values need nearly all digits of a double, and the comparisons below are exact, so a
    // writer that rounds its numbers would fail. refHz also differs from the entry's own hz of
    // 440.1, which shows that the two are kept separately.
    const FileEstimateRecord made{.analysis = "offset1/s90/w3/r1/m1",
                                  .ok = true,
                                  .ambiguous = true,
                                  .refHz = 440.12345678901234,
                                  .confidence = 0.7310000000000001,
                                  .spreadCents = 2.5e-3,
                                  .altHz = 466.3,
                                  .frameCount = 483};
    {
        MeasurementCache cache(cacheFile(), ledgerFile());
        cache.put(path, CacheEntry{.hz = 440.1, .conf = 0.73, .confirmed = true, .estimate = made});
        cache.save();
    }
    const QJsonObject fe = fileJson().value(QString::fromStdString(path)).toObject().value("fe").toObject();
    // Eight members are set and eight keys are expected. noReference stays false and therefore
    // leaves no key, yet it must read back as false.
    EXPECT_EQ(fe.keys(), (QStringList{"a", "ah", "conf", "fc", "hz", "k", "ok", "sp"})) << "flags only when set";

    // Read back from the file by a new cache: every member, every bit.
    MeasurementCache again(cacheFile(), ledgerFile());
    const auto found = again.lookupEstimate(path, made.analysis);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->analysis, made.analysis);
    EXPECT_EQ(found->ok, made.ok);
    EXPECT_EQ(found->noReference, made.noReference);
    EXPECT_EQ(found->ambiguous, made.ambiguous);
    EXPECT_EQ(found->refHz, made.refHz);
    EXPECT_EQ(found->confidence, made.confidence);
    EXPECT_EQ(found->spreadCents, made.spreadCents);
    EXPECT_EQ(found->altHz, made.altHz);
    EXPECT_EQ(found->frameCount, made.frameCount);

    // Only w3 became w1 here. The analysis name is compared as a whole, so an estimate made with
    // any other settings text is not handed out.
    EXPECT_FALSE(again.lookupEstimate(path, "offset1/s90/w1/r1/m1")) << "another analysis is not this one";
    EXPECT_FALSE(again.lookupEstimate(path, "")) << "no name, no estimate";
    // An entry may exist without an estimate; the lookup then finds nothing even though the file
    // is unchanged and the analysis name is a real one.
    const std::string plain = song("b.flac", "measured without an estimate");
    again.put(plain, CacheEntry{.hz = 440, .conf = 0.9, .confirmed = true});
    EXPECT_FALSE(again.lookupEstimate(plain, made.analysis));

    // Same size and time, other content: the estimate is not the song's any more.
    song("a.flac", "replaced song", 1700000000);
    // "measured song" and "replaced song" are both 13 bytes long, so the stamp still matches and
    // the MD5 has to expose the change. The lookup must come before the find below, since it is
    // the lookup that erases the entry.
    EXPECT_FALSE(again.lookupEstimate(path, made.analysis));
    EXPECT_FALSE(again.find(path)) << "the stale entry is erased";
}

// Covers both ways an entry goes stale: new content under an unchanged stamp, and a new stamp over
// unchanged content. Either one alone is enough to refuse the entry.
TEST_F(MeasurementCacheTest, AChangedFileLosesItsEntry)
{
    const std::string path = song("a.flac", "original bytes", 1700000000);
    MeasurementCache cache(cacheFile(), ledgerFile());
    cache.put(path, CacheEntry{.hz = 440, .conf = 0.9, .confirmed = true});
    ASSERT_TRUE(cache.lookupForPlay(path));

    // Same size and time, other content: only the MD5 tells.
    song("a.flac", "replaced bytes", 1700000000);
    EXPECT_FALSE(cache.lookupForPlay(path));
    // find can show the erasure because it only looks in memory: other tests here find entries for
    // /music paths that they never create on disk.
    EXPECT_FALSE(cache.find(path)) << "the stale entry is erased";

    // A new put takes the stamp and hash of the file as it is now, so the entry is valid again
    // until the time moves by 100 s. The bytes are not altered after that, so the refusal comes
    // from the stamp and not from the MD5.
    cache.put(path, CacheEntry{.hz = 440, .conf = 0.9, .confirmed = true});
    setMtime(path, 1700000100);
    EXPECT_FALSE(cache.lookupForPlay(path)) << "a touched file is measured again";
}

// An entry serves a start when its confidence is high enough, or when it is confirmed, or when it
// is a verified copy. A weak entry is withheld but not erased, unlike a stale one.
TEST_F(MeasurementCacheTest, OnlyUsableEntriesServeAStart)
{
    struct Case {
        const char* name;
        double conf;
        bool rc, vf, usable;
    };
    const Case cases[] = {
        {"confident", 0.45, false, false, true},
        {"weak", 0.30, false, false, false},
        {"weak but confirmed", 0.30, true, false, true},
        {"weak but a verified copy", 0.30, false, true, true},
    };
    MeasurementCache cache(cacheFile(), ledgerFile());
    int i = 0;
    for (const auto& c : cases) {
        // Each case has its own path, so no entry left by an earlier case can influence the next
        // put.
        const std::string path = song("s" + std::to_string(i++) + ".flac", QByteArray(c.name));
        cache.put(path, CacheEntry{.hz = 440, .conf = c.conf, .confirmed = c.rc, .verifiedCopy = c.vf});
        EXPECT_EQ(bool(cache.lookupForPlay(path)), c.usable) << c.name;
        EXPECT_TRUE(cache.find(path)) << c.name << ": an unusable entry is kept";
    }
}

// The first put is written immediately and opens a 3 s window; later puts inside it wait for one
// trailing write. Without that write or the one in the destructor, the last change before a quiet
// spell would exist only in memory.
TEST_F(MeasurementCacheTest, TheLastChangeIsWrittenAtTheEndOfTheThrottleWindowAndAtTheEnd)
{
    const std::string first = song("first.flac", "first");
    const std::string second = song("second.flac", "second");
    const std::string third = song("third.flac", "third");
    const QString key = QString::fromStdString(second);
    {
        MeasurementCache cache(cacheFile(), ledgerFile());
        cache.put(first, CacheEntry{.hz = 440, .conf = 0.9, .confirmed = true}); // written at once
        cache.put(second, CacheEntry{.hz = 441, .conf = 0.9, .confirmed = true}); // within 3 s of it
        EXPECT_FALSE(fileJson().contains(key)) << "throttled";
        // No further put: the trailing write brings it in at the end of the 3 s.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polling every 20 ms ends soon after the write, while the 10 s limit leaves a slow
        // machine 7 s beyond the window. A half-written file would parse as empty and merely cause
        // another round.
        while (!fileJson().contains(key) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(fileJson().contains(key)) << "the last change of the window was never written";
        // This put comes shortly after the trailing write, so it is still pending when the block
        // ends and only the destructor can bring it to disk.
        cache.put(third, CacheEntry{.hz = 442, .conf = 0.9, .confirmed = true}); // throttled again
    }
    EXPECT_TRUE(fileJson().contains(QString::fromStdString(third))) << "written when the cache went away";
}

// Threads of this process, as the kernel lists them.
int threadCount()
{
    // Linux keeps one directory per thread here. Leaving out the dot entries matters, since they
    // would add two to the count.
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Quitting ends the cache's own thread: what waited for the trailing write is written
// then, and a change made afterwards (by a measurement still running) at once.
TEST_F(MeasurementCacheTest, AfterTheQuitWriteNoTrailingWriterRunsAndChangesAreWrittenAtOnce)
{
    const std::string first = song("first.flac", "first");
    const std::string second = song("second.flac", "second");
    const std::string third = song("third.flac", "third");
    // ThreadSanitizer's helper thread comes with the program's first thread.
    std::thread([] {}).join();
    // Counted before the cache exists, so any difference later is due to threads that the cache
    // started.
    const int before = threadCount();
    MeasurementCache cache(cacheFile(), ledgerFile());
    cache.put(first, CacheEntry{.hz = 440, .conf = 0.9, .confirmed = true});  // written at once
    cache.put(second, CacheEntry{.hz = 441, .conf = 0.9, .confirmed = true}); // waits for the trailing write
    ASSERT_EQ(threadCount(), before + 1) << "the trailing writer runs";
    ASSERT_FALSE(fileJson().contains(QString::fromStdString(second))) << "throttled";

    cache.saveAtQuit();
    // The count is read as soon as saveAtQuit returns, so the call has to wait for the writer to
    // end and not merely ask it to stop.
    EXPECT_EQ(threadCount(), before) << "the trailing writer has ended";
    EXPECT_TRUE(fileJson().contains(QString::fromStdString(second)));
    cache.put(third, CacheEntry{.hz = 442, .conf = 0.9, .confirmed = true}); // within 3 s of the last write
    EXPECT_TRUE(fileJson().contains(QString::fromStdString(third))) << "a change after the quit waited";
    // The late put must write on the calling thread: starting a new trailing writer would raise
    // the count again.
    EXPECT_EQ(threadCount(), before);
}

// The listener gets one batch for each change: the whole file on loading, one path for a put, and
// a pitch of 0 for an erased entry. Lookups and touches that leave the pitch as it was are silent.
TEST_F(MeasurementCacheTest, EveryChangeIsToldWithTheUsabilityOfItsEntry)
{
    const std::string kept = song("kept.flac", "kept");
    const std::string weak = song("weak.flac", "weak");
    {
        MeasurementCache seed(cacheFile(), ledgerFile());
        seed.put(kept, CacheEntry{.hz = 440, .conf = 0.9});
        seed.put(weak, CacheEntry{.hz = 445, .conf = 0.3});
    }
    MeasurementCache cache(cacheFile(), ledgerFile());
    std::vector<std::vector<MeasuredPitch>> told;
    // Batches are kept apart, so the size of the outer vector counts the calls and the inner sizes
    // count the entries told in each. The listener is set before the load, or the first batch
    // would be missed.
    cache.setChangeListener([&](const std::vector<MeasuredPitch>& changes) { told.push_back(changes); });
    auto pitchOf = [](const std::vector<MeasuredPitch>& changes, const std::string& path) {
        const auto it = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.path == path; });
        // A path missing from the batch yields -1, which matches neither the 440 nor the 0
        // expected below, so a forgotten entry cannot pass for an erased one.
        return it == changes.end() ? MeasuredPitch{"(none)", -1, false, false} : *it;
    };

    cache.ensureLoaded();
    ASSERT_EQ(told.size(), 1u) << "the whole file at once";
    EXPECT_EQ(told[0].size(), 2u);
    EXPECT_TRUE(pitchOf(told[0], kept).trusted);
    EXPECT_EQ(pitchOf(told[0], kept).hz, 440);
    EXPECT_FALSE(pitchOf(told[0], weak).trusted) << "a weak, unconfirmed reading";

    // Pitch and confidence are the same as in the seed; only the confirmation is new, and that
    // alone turns the entry from untrusted to trusted.
    cache.put(weak, CacheEntry{.hz = 445, .conf = 0.3, .confirmed = true});
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(pitchOf(told[1], weak).trusted) << "confirmed by a whole-song measurement";

    song("kept.flac", "KEPT"); // same size and time, other content
    EXPECT_FALSE(cache.lookupForPlay(kept));
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(pitchOf(told[2], kept).hz, 0) << "erased";
    EXPECT_FALSE(pitchOf(told[2], kept).trusted);

    // The file is already loaded, so this second call must neither read it again nor repeat the
    // first batch.
    cache.ensureLoaded();
    cache.lookupForPlay(weak);
    cache.touchMeasured(weak, fileSizeMtime(weak));
    EXPECT_EQ(told.size(), 3u) << "using an entry changes nothing shown";
}

TEST_F(MeasurementCacheTest, APitchIsTrustedByTheEntrysOwnUsabilityRule)
{
    struct Case {
        const char* name;
        CacheEntry entry;
        bool trusted;
    };
    // The cases sit on both sides of the limit: 0.44 is refused and 0.45 accepted, so the limit
    // itself counts as confident. The last case shows that even a confirmed entry with full
    // confidence needs a pitch above 0.
    const Case cases[] = {
        {"just too weak", CacheEntry{.hz = 440, .conf = 0.44}, false},
        {"just confident enough", CacheEntry{.hz = 440, .conf = 0.45}, true},
        {"weak but confirmed", CacheEntry{.hz = 436, .conf = 0.1, .confirmed = true}, true},
        {"a verified copy", CacheEntry{.hz = 432.2, .conf = 0.1, .verifiedCopy = true}, true},
        {"confirmed without a pitch", CacheEntry{.hz = 0, .conf = 1, .confirmed = true}, false},
    };
    MeasurementCache cache(cacheFile(), ledgerFile());
    std::vector<MeasuredPitch> told;
    cache.setChangeListener([&](const std::vector<MeasuredPitch>& changes) {
        told.insert(told.end(), changes.begin(), changes.end());
    });
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = song("t" + std::to_string(i++) + ".flac", QByteArray(c.name));
        // Cleared before each put so that exactly one change is expected and index 0 belongs to
        // the current case.
        told.clear();
        cache.put(path, c.entry);
        ASSERT_EQ(told.size(), 1u) << c.name;
        EXPECT_EQ(told[0].path, path);
        EXPECT_EQ(told[0].hz, c.entry.hz) << c.name;
        EXPECT_EQ(told[0].trusted, c.trusted) << c.name;
    }
}

// Once an entry is a verified copy, a put without that flag leaves it alone: 440.0 is dropped and
// 432.3 stays. A put that carries the flag replaces it, giving 431.9.
TEST_F(MeasurementCacheTest, AVerifiedCopyIsNotOverwrittenByAMeasurement)
{
    const std::string path = song("a_432Hz.flac", "copy");
    MeasurementCache cache(cacheFile(), ledgerFile());
    cache.put(path, CacheEntry{.hz = 432.3, .conf = 1.0, .confirmed = true, .verifiedCopy = true});
    cache.put(path, CacheEntry{.hz = 440.0, .conf = 0.9, .confirmed = true});
    EXPECT_EQ(cache.find(path)->hz, 432.3);
    cache.put(path, CacheEntry{.hz = 431.9, .conf = 1.0, .confirmed = true, .verifiedCopy = true});
    EXPECT_EQ(cache.find(path)->hz, 431.9);
}

TEST_F(MeasurementCacheTest, TheLeastRecentlyUsedEntryMakesRoomPastTheLimit)
{
    // A file already holding the limit; the next distinct put evicts the oldest.
    const std::string fresh = song("fresh.flac", "new");
    QByteArray json = "{";
    // Fills the file directly, since this many puts would need as many real songs. The use time lu
    // rises with i, so /music/0.flac at 1000 is the oldest and must be the first to go.
    for (size_t i = 0; i < MeasurementCache::kFloorEntries; ++i) {
        json += QString("%1\"/music/%2.flac\":{\"conf\":0.9,\"hz\":440,\"lu\":%3,\"md5\":\"\",\"sm\":\"1|1\"}")
                    .arg(i ? "," : "").arg(i).arg(1000 + i).toUtf8();
    }
    json += "}";
    QFile f(cacheFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
    f.close();

    MeasurementCache cache(cacheFile(), ledgerFile());
    cache.put(fresh, CacheEntry{.hz = 440, .conf = 0.9, .confirmed = true});
    // No song count was given, so the bound is the floor. The file fills it completely, and one
    // new path must push out exactly one entry.
    EXPECT_EQ(cache.size(), MeasurementCache::kFloorEntries);
    EXPECT_FALSE(cache.find("/music/0.flac")) << "the oldest use went";
    EXPECT_TRUE(cache.find("/music/1.flac"));
    EXPECT_TRUE(cache.find(fresh));
}

// The bound follows the songs the user keeps, with room above them, and never drops
// below the floor.
TEST(MeasurementCacheBound, HoldsTheSongsKeptAndAMarginAndNeverLessThanTheFloor)
{
    struct Case {
        const char* what;
        size_t kept;
        size_t floor;
        size_t bound;
    };
    // The bound is the larger of the floor and the songs kept plus a margin, where the margin is a
    // quarter of them but at least 2 000. For 24 000 songs that is 24 000 + 6 000 = 30 000. For
    // 120 songs a quarter is only 30, so 2 000 is added, giving 2 120. For 8 004 a quarter is 2
    // 001, just past the minimum, giving 10 005.
    const Case cases[] = {
        {"no songs kept: the floor", 0, 20000, 20000},
        {"a small library fits under the floor", 12000, 20000, 20000},
        {"a quarter of 16 000 just reaches the floor", 16000, 20000, 20000},
        {"past the floor by a quarter", 24000, 20000, 30000},
        {"a 100 000-song library", 100000, 20000, 125000},
        {"a test's floor: 2 000 spare for few songs", 120, 50, 2120},
        {"a quarter once it is more than 2 000", 8004, 50, 10005},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeasurementCache::boundFor(c.kept, c.floor), c.bound) << c.what;
        // The paths lead nowhere because the bound depends only on the floor and the song count,
        // not on stored entries.
        MeasurementCache cache("/nonexistent/cache.json", "/nonexistent/ledger.log", c.floor);
        EXPECT_EQ(cache.bound(), c.floor) << c.what << ": before any count";
        cache.keepSongs(c.kept);
        EXPECT_EQ(cache.bound(), c.bound) << c.what;
        // Within one cache object the bound only grows. A later count of 0, as from a library
        // emptied for a moment, must not lower it and cost entries.
        cache.keepSongs(0);
        EXPECT_EQ(cache.bound(), c.bound) << c.what << ": the bound fell while the cache lives";
    }
}

// A library past the floor: every entry up to the raised bound stays across a write and
// a read of the file; only a put past the bound evicts, the least recently used first.
TEST_F(MeasurementCacheTest, ARaisedBoundKeeps30000EntriesAcrossASaveAndALoadAndEvictsOnlyPastIt)
{
    constexpr size_t kKept = 24000; // bound 30 000
    constexpr size_t kBound = 30000;
    // 29 999 songs measured in an earlier run, each used at its own time (song i at 1000 + i).
    QByteArray json = "{";
    // The loop runs from 0 to 29 998, which makes 29 999 entries and leaves exactly one free place
    // under the bound.
    for (size_t i = 0; i + 1 < kBound; ++i) {
        json += QString("%1\"/music/%2.flac\":{\"conf\":0.9,\"hz\":440,\"lu\":%3,\"md5\":\"\",\"sm\":\"1|1\"}")
                    .arg(i ? "," : "").arg(i).arg(1000 + i).toUtf8();
    }
    json += "}";
    {
        QFile f(cacheFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(json), json.size());
    }
    const std::string first = song("first.flac", "one");
    const std::string second = song("second.flac", "two");
    const std::string third = song("third.flac", "three");
    {
        MeasurementCache cache(cacheFile(), ledgerFile());
        // The bound is raised before anything uses the entries, in this block and again in the
        // second cache, since a new object starts from the floor and does not remember the earlier
        // count.
        cache.keepSongs(kKept);
        ASSERT_EQ(cache.bound(), kBound);
        cache.put(first, CacheEntry{.hz = 441, .conf = 0.9, .confirmed = true});
        EXPECT_EQ(cache.size(), kBound) << "a put up to the bound evicts nothing";
        EXPECT_TRUE(cache.find("/music/0.flac"));
        cache.save();
    }
    // Reading the file without a cache object shows that the save wrote everything, so a shortfall
    // further down would have to come from loading.
    EXPECT_EQ(MeasurementCache::readFile(cacheFile()).size(), kBound) << "the file holds every entry";

    MeasurementCache again(cacheFile(), ledgerFile());
    again.keepSongs(kKept);
    again.ensureLoaded();
    ASSERT_EQ(again.size(), kBound) << "the next start reads every entry back";
    EXPECT_TRUE(again.find(first));
    EXPECT_TRUE(again.find("/music/0.flac"));
    EXPECT_TRUE(again.find("/music/29998.flac"));

    // The oldest song is in the library this run: queueing the library touched it.
    ASSERT_TRUE(again.touchMeasured("/music/0.flac", "1|1"));
    again.put(second, CacheEntry{.hz = 442, .conf = 0.9, .confirmed = true});
    EXPECT_EQ(again.size(), kBound);
    EXPECT_FALSE(again.find("/music/1.flac")) << "past the bound the least recently used goes";
    EXPECT_TRUE(again.find("/music/0.flac")) << "a song used in this run stays";
    EXPECT_TRUE(again.find("/music/2.flac"));
    again.put(third, CacheEntry{.hz = 443, .conf = 0.9, .confirmed = true});
    EXPECT_EQ(again.size(), kBound);
    EXPECT_FALSE(again.find("/music/2.flac")) << "then the next least recently used";
    EXPECT_TRUE(again.find("/music/3.flac"));
    for (const std::string& path : {first, second, third})
        EXPECT_TRUE(again.find(path)) << path;
}

TEST_F(MeasurementCacheTest, DamagedCacheFilesAreIgnoredAndReplaced)
{
    const std::string path = song("a.flac", "x");
    // An array instead of an object, an object cut off in the middle, and bytes that are not valid
    // UTF-8. Opening for writing truncates, so each round also destroys the good file that the
    // previous round left.
    for (const QByteArray& junk : {QByteArray("[1,2,3]"), QByteArray("{\"a\": {\"hz\": 44"), QByteArray("\xff\xfe")}) {
        QFile f(cacheFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
        f.close();
        MeasurementCache cache(cacheFile(), ledgerFile());
        EXPECT_EQ(cache.size(), 0u);
        cache.put(path, CacheEntry{.hz = 440, .conf = 0.9, .confirmed = true});
        cache.save();
        EXPECT_TRUE(fileJson().contains(QString::fromStdString(path)));
    }
}

// Each ledger line describes one saved copy. A line becomes an entry only if it says verified=1,
// its stamp equals that of the file now on disk, and the output is not already stored as a
// verified copy.
TEST_F(MeasurementCacheTest, VerifiedCopiesComeInFromTheLedger)
{
    const std::string withPitch = song("one_432Hz.flac", "one");
    const std::string noPitch = song("two_432Hz.flac", "two two");
    const std::string zeroPitch = song("three 432Hz.m4a", "three");
    const std::string changed = song("four_432Hz.flac", "four");
    const std::string known = song("five_432Hz.flac", "five");
    const std::string unverified = song("six_432Hz.flac", "six");
    // Builds one ledger line, with a blank in the source path and a trailing blank and carriage
    // return that must not become part of the output path. A null outhz leaves the field out,
    // which is a different case from a written 0.
    auto line = [](const std::string& out, const std::string& stamp, const char* verified, const char* outhz) {
        std::string l = std::string("shiftMeas=-31.8c set=-31.77c err=0.03c peaks=-31.8 corr=0.93 win=6 spread=0.4 verified=")
            + verified + " srcBase=440 ratio=0.981818 direct=0";
        if (outhz)
            l += std::string(" outhz=") + outhz;
        l += " outpeak=432 outyin=432 outyr=1 sm=" + stamp + " src=/music/src song.flac out=" + out + " \r\n";
        return l;
    };
    MeasurementCache seed(cacheFile(), ledgerFile());
    seed.put(known, CacheEntry{.hz = 432.1, .conf = 1.0, .confirmed = true, .verifiedCopy = true});
    // seed lives until the end of the test, so its destructor cannot be relied on here; the save
    // makes sure the entry is in the file before the second cache loads it.
    seed.save();

    std::string ledger = line(withPitch, fileSizeMtime(withPitch), "1", "431.7")
        + line(noPitch, fileSizeMtime(noPitch), "1", nullptr)
        + line(zeroPitch, fileSizeMtime(zeroPitch), "1", "0")
        + line(changed, "4|-1000000000", "1", "432.2")
        + line(known, fileSizeMtime(known), "1", "433.3")
        + line(unverified, fileSizeMtime(unverified), "0 (对位失败)", "432");
    QFile f(ledgerFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(ledger));
    f.close();

    MeasurementCache cache(cacheFile(), ledgerFile());
    cache.ensureLoaded();
    ASSERT_TRUE(cache.find(withPitch));
    EXPECT_EQ(cache.find(withPitch)->hz, 431.7);
    EXPECT_EQ(cache.find(withPitch)->conf, 1.0);
    EXPECT_TRUE(cache.find(withPitch)->verifiedCopy && cache.find(withPitch)->confirmed);
    // Without a pitch in the line the entry gets 432 Hz and the lower confidence 0.8, while a
    // written pitch is taken over with confidence 1.0. A pitch written as 0 also ends up at 432
    // Hz.
    EXPECT_EQ(cache.find(noPitch)->hz, 432.0);
    EXPECT_EQ(cache.find(noPitch)->conf, 0.8);
    ASSERT_TRUE(cache.find(zeroPitch)) << "a path with blanks is read to the end of the line";
    EXPECT_EQ(cache.find(zeroPitch)->hz, 432.0);
    EXPECT_FALSE(cache.find(changed)) << "a copy changed since its save is not trusted";
    EXPECT_EQ(cache.find(known)->hz, 432.1) << "an output already known as verified keeps its entry";
    EXPECT_FALSE(cache.find(unverified));
    // The ledger carries no hash, so for such an entry the matching stamp has to be enough for the
    // lookup.
    const auto played = cache.lookupForPlay(withPitch);
    ASSERT_TRUE(played) << "an entry without an MD5 still serves a start";
    EXPECT_TRUE(played->verifiedCopy);
}

TEST_F(MeasurementCacheTest, PathsThatLookLikeMarkersDoNotFoolTheLedger)
{
    // An unverified copy whose name contains "verified=1", and a source whose name
    // contains " out=".
    const std::string tricky = song("x verified=1 y_432Hz.flac", "tricky");
    const std::string real = song("real_432Hz.flac", "real copy");
    // This path is what a reader would cut out after the first " out=" of the second line, which
    // lies inside the source name; the real output follows the last one. No such file is created.
    const std::string decoy = dir_.path().toStdString() + "/decoy.flac";
    const std::string lines =
        "shiftMeas=0c set=-31.8c err=31.8c peaks=0 corr=0.1 win=0 spread=0 verified=0 (对位失败) srcBase=440"
        " ratio=0.98 direct=0 outhz=0 outpeak=0 outyin=0 outyr=0 sm=" + fileSizeMtime(tricky)
        + " src=/music/a.flac out=" + tricky + "\n"
        + "shiftMeas=-31.8c set=-31.8c err=0c peaks=6 corr=0.9 win=6 spread=0.2 verified=1 srcBase=440"
          " ratio=0.98 direct=0 outhz=432.2 outpeak=432 outyin=432 outyr=1 sm=" + fileSizeMtime(real)
        + " src=/music/live out=" + decoy + " take.flac out=" + real + "\n";
    QFile f(ledgerFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(lines));
    f.close();
    MeasurementCache cache(cacheFile(), ledgerFile());
    cache.ensureLoaded();
    EXPECT_FALSE(cache.find(tricky)) << "verified=0 stays unverified whatever the name says";
    ASSERT_TRUE(cache.find(real));
    EXPECT_EQ(cache.find(real)->hz, 432.2);
    // One entry in all proves that neither the tricky copy nor the decoy came in under some other
    // path.
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(MeasurementCacheTest, WritersOnSeveralThreadsLeaveAValidFile)
{
    std::vector<std::string> songs;
    // Sixteen songs for four threads: thread t uses songs 4t to 4t + 3, and ten rounds pass over
    // each of them at least twice. No two threads share a key, so exactly 16 entries must remain,
    // whatever the timing.
    for (int i = 0; i < 16; ++i)
        songs.push_back(song("s" + std::to_string(i) + ".flac", QByteArray::number(i)));
    MeasurementCache cache(cacheFile(), ledgerFile());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it while the thread runs; the cache and
        // the songs can be captured by reference because they outlive the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                cache.put(songs[size_t(t * 4 + round % 4)],
                          CacheEntry{.hz = 440.0 + round, .conf = 0.9, .confirmed = true});
                cache.save();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    cache.save();
    QFile f(cacheFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(doc.object().size(), 16);
    // Hidden files are listed as well, so a temporary file whose name starts with a dot would also
    // be noticed.
    EXPECT_TRUE(QDir(dir_.path()).entryList({"*.json.*"}, QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary file is left behind";
}

// The stored file is a FIFO that the test fills, so the first load stops in the middle of
// reading it: `load` runs on one thread and blocks there, `write` (a put or a failure)
// runs on another. Only once the write has had its chance is the stored text handed
// over. Returns what the file holds afterwards.
QJsonObject writeWhileLoading(const QString& file, const QByteArray& stored, const std::function<void()>& load,
                              const std::function<void()>& write)
{
    // The FIFO must exist before the loader starts, or the load would find no file and finish at
    // once without blocking.
    EXPECT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    std::thread loader(load);
    // A writer end opens only once the loader has the FIFO open for reading.
    int feed = -1;
    // Opening the write end in non-blocking mode fails as long as nobody reads, so the first
    // success proves that the load has begun.
    while ((feed = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
        std::this_thread::yield();
    // The async policy forces a separate thread; with the default one the write might be put off
    // until get, and nothing would race with the load.
    auto writer = std::async(std::launch::async, write);
    // The write must not get through while the load is still reading. A write that does
    // ends in a moment; one that waits for the load is still waiting after this bound,
    // which only limits how long the test gives a wrong write to show itself.
    writer.wait_for(std::chrono::seconds(1));
    // Back to blocking mode, so that the single write below delivers the whole text even if the
    // pipe fills up, instead of returning early with a part of it.
    const int flags = ::fcntl(feed, F_GETFL);
    ::fcntl(feed, F_SETFL, flags & ~O_NONBLOCK);
    EXPECT_EQ(::write(feed, stored.constData(), size_t(stored.size())), stored.size());
    ::close(feed);
    // Closing the only write end gave the loader its end of file; before that it would keep
    // waiting for more and this join would never return.
    loader.join();
    writer.get();
    // By now the write must have put a regular file in place of the FIFO. Opening a FIFO without a
    // writer would block here, so the writer has to be finished first.
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

TEST_F(MeasurementCacheTest, APutDuringTheFirstLoadNeverWritesOverTheStoredEntries)
{
    const std::string a = song("a.flac", "first");
    const std::string b = song("b.flac", "second");
    const std::string c = song("c.flac", "third");
    QJsonObject stored;
    for (const std::string& path : {a, b})
        stored.insert(QString::fromStdString(path),
                      QJsonObject{{"hz", 440.0}, {"conf", 0.9}, {"rc", true}, {"sm", QString::fromStdString(fileSizeMtime(path))},
                                  {"md5", ""}, {"lu", 1.0}});
    MeasurementCache cache(cacheFile(), ledgerFile());
    const QJsonObject written = writeWhileLoading(
        cacheFile(), QJsonDocument(stored).toJson(QJsonDocument::Compact), [&] { cache.ensureLoaded(); },
        [&] { cache.put(c, CacheEntry{.hz = 432.0, .conf = 0.9, .confirmed = true}); });
    // A put that went ahead on the still empty map would have written only its own song, giving 1
    // instead of 2 + 1 = 3. No save is called, so the put itself has to do the writing.
    EXPECT_EQ(written.size(), 3) << "the stored songs and the new one";
    EXPECT_TRUE(written.contains(QString::fromStdString(a)));
    EXPECT_TRUE(written.contains(QString::fromStdString(c)));
}

// The failure list keeps the same rule as the cache: a change waits for the first load and is then
// written together with what was stored. Its file is a flat object from path to stamp.
TEST_F(MeasurementCacheTest, AFailureDuringTheFirstLoadNeverWritesOverTheStoredFailures)
{
    const QString file = dir_.path() + "/detect_failed.json";
    const std::string c = song("c.flac", "third");
    FailureList list(file);
    const QJsonObject written = writeWhileLoading(
        file, R"({"/music/a.flac":"1|2","/music/b.flac":"0|0"})", [&] { list.ensureLoaded(); },
        [&] { list.markFailed(c); });
    EXPECT_EQ(written.size(), 3) << "the stored failures and the new one";
    EXPECT_TRUE(written.contains("/music/a.flac"));
}

TEST_F(MeasurementCacheTest, ASaveBeforeAnyUseKeepsTheStoredEntries)
{
    const std::string a = song("a.flac", "first");
    {
        MeasurementCache cache(cacheFile(), ledgerFile());
        cache.put(a, CacheEntry{.hz = 440.0, .conf = 0.9, .confirmed = true});
        cache.save();
    }
    {
        MeasurementCache unused(cacheFile(), ledgerFile());
        // Nothing was loaded, so this object is empty in memory; writing that state, here or in
        // the destructor that follows, would wipe the stored entries.
        unused.save(); // as a controller that never played anything does when it ends
    }
    EXPECT_TRUE(fileJson().contains(QString::fromStdString(a)));
    const QString failures = dir_.path() + "/detect_failed.json";
    {
        FailureList list(failures);
        list.markFailed(a);
        list.save();
    }
    {
        FailureList unused(failures);
        unused.save();
    }
    FailureList back(failures);
    back.ensureLoaded();
    EXPECT_EQ(back.size(), 1u);
}

TEST_F(MeasurementCacheTest, FailedSongsAreRememberedWithTheirStamp)
{
    // The folder sub does not exist yet, so the list has to create it when it saves.
    const QString file = dir_.path() + "/sub/detect_failed.json";
    const std::string path = song("bad.flac", "noise");
    const std::string gone = dir_.path().toStdString() + "/gone.flac";
    {
        FailureList list(file);
        list.markFailed(path);
        // A song that is missing when marked is remembered under the stamp "0|0", not under the
        // empty text that fileSizeMtime gives for it. The empty path in the next call is ignored,
        // so three calls leave two entries.
        list.markFailed(gone);
        list.markFailed("");
        list.save();
    }
    FailureList list(file);
    list.ensureLoaded();
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.failedWith(path, fileSizeMtime(path)));
    EXPECT_TRUE(list.failedWith(gone, "0|0"));
    // failedWith compares the remembered stamp with the one passed in, so moving the time by 500 s
    // is enough to end the match, although the entry itself was not removed.
    setMtime(path, 1700000500);
    EXPECT_FALSE(list.failedWith(path, fileSizeMtime(path))) << "a changed file is measured again";
}

} // namespace
} // namespace aurel
