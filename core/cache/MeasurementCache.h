#pragma once

#include "core/cache/CacheEntry.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace aurel {

// The per-file measurement cache: in memory, and in "detect_cache_v5.json" in the data
// folder, rewritten whole. An entry holds only while its file keeps its stamp (and its
// MD5, when recorded). Verified copies named in the save ledger "save_verify.log" are
// taken in at the first load. Writes are throttled to one per 3 s; the last change of a
// window is written at its end (by a thread of the cache's own) and at destruction.
//
// Thread-safe: every member takes the cache's own lock; file reading and hashing happen
// outside it, except that the ledger load stamps the outputs under it. The change
// listener is called on the thread that made the change, with no lock held.
//
// Its bound: the cache holds every song the user keeps. Beyond the bound the entry used
// least recently goes, one for each put that finds the cache above it. The bound is
// boundFor(the songs kept, the floor): the owner of the lists tells the count
// (keepSongs) at start and whenever a list grows.
class MeasurementCache {
public:
    static constexpr int kFormatVersion = 5;
    // The fewest entries the cache keeps, however few songs the user keeps.
    static constexpr size_t kFloorEntries = 20000;
    // The room above the songs kept: at least this many entries, or a quarter of the
    // songs kept when that is more (see boundFor).
    static constexpr size_t kMarginEntries = 2000;
    static constexpr size_t kMarginQuarters = 4;
    static constexpr long long kSaveThrottleMs = 3000;

    // The files default to the data folder's; tests pass their own, and a floor of
    // their own so that they need not make 20 000 songs to pass it.
    MeasurementCache();
    MeasurementCache(QString cacheFile, QString ledgerFile, size_t floorEntries = kFloorEntries);
    // Writes a change still waiting for its throttled write.
    ~MeasurementCache();
    MeasurementCache(const MeasurementCache&) = delete;
    MeasurementCache& operator=(const MeasurementCache&) = delete;

    static QString defaultCacheFilePath();
    static QString defaultLedgerFilePath();
    QString cacheFilePath() const { return cacheFile_; }

    // Reads the file and then the ledger, once; a caller on another thread meanwhile
    // waits until that is done.
    void ensureLoaded();
    // The entries of a cache file as it is on disk now, by path (no ledger, nothing
    // kept): for readers outside the player, such as the LAN catalogue. A missing,
    // unreadable or damaged file gives none.
    static std::map<std::string, CacheEntry> readFile(const QString& cacheFile);
    // Told of every entry that was loaded, put or erased. Set it before the first use.
    // The changes are the listener's to keep: the load's notice of every entry is
    // handed over, not copied.
    using ChangeListener = std::function<void(std::vector<MeasuredPitch> changes)>;
    void setChangeListener(ChangeListener listener);

    // Records a measurement of `path` (ignored for a missing or unreadable file): the
    // measured members of `measured`; the stamp, MD5 and time of use are the file's and
    // now. An entry of a verified copy is not replaced by a plain measurement. Writes the
    // file when the last write is more than 3 s ago, else at the end of those 3 s.
    void put(const std::string& path, const CacheEntry& measured);
    // Writes the whole cache now (loading it first when that has not happened yet). A
    // failed write is silent; the memory stays valid.
    void save();
    // Quitting (the owner's thread): writes the cache now, like save, and ends the
    // trailing writer after the write it may be doing, so that no thread of the cache
    // outlives the quit. A change made after it is written at once, on the thread that
    // makes it, without the throttle.
    void saveAtQuit();

    // The entry a start of `path` may use: the file exists, its stamp (and recorded
    // MD5) still match, and the entry is usable; its time of last use becomes now. An
    // entry whose file changed is erased; one that is merely not usable is kept.
    std::optional<CacheEntry> lookupForPlay(const std::string& path);
    // The file estimate kept for `path` under the analysis named `analysis`, on the same
    // terms (the file exists and its stamp and recorded MD5 still match; its time of last
    // use becomes now; an entry whose file changed is erased). Any thread; reads the whole
    // file for its MD5 when there is such an estimate.
    std::optional<FileEstimateRecord> lookupEstimate(const std::string& path, const std::string& analysis);
    // The same for the GUI thread, from the file's metadata alone. `needsReading` when
    // the answer needs more: the cache file is not read yet, or the entry carries an MD5
    // that only reading the whole song can check (then call lookupForPlay on another
    // thread). Otherwise `entry` is what lookupForPlay would give.
    struct StampLookup {
        std::optional<CacheEntry> entry;
        bool needsReading = false;
    };
    StampLookup lookupByStamp(const std::string& path);
    // For queueing: true when `path` holds an entry with this stamp and hz > 0, whose
    // time of last use then becomes now.
    bool touchMeasured(const std::string& path, const std::string& stamp);
    std::optional<CacheEntry> find(const std::string& path) const;
    size_t size() const;

    // The bound for `keptSongs` songs: those songs and a margin for the measured songs
    // outside the lists (songs opened from elsewhere, verified copies, songs taken out of
    // a list in this run), never below `floorEntries`. The margin is a quarter of the
    // songs kept, or kMarginEntries when that is more: a small library still has room
    // for a few thousand songs played from elsewhere and saved copies, and a large one
    // keeps room in proportion (a batch conversion of its songs adds verified copies).
    static size_t boundFor(size_t keptSongs, size_t floorEntries);
    // The user keeps `keptSongs` songs (the library, the queue and the playlists; a song
    // in several lists may be counted once for each): the bound rises to boundFor them.
    // It never falls while the cache lives, so songs taken out of a list and put back in
    // the same run keep their measurements; the next start counts anew. Any thread;
    // takes no lock, as the GUI thread calls it while a worker may be loading the file.
    void keepSongs(size_t keptSongs);
    // The entries the cache holds at most before a put evicts.
    size_t bound() const { return bound_.load(std::memory_order_relaxed); }

private:
    void load(); // the body of ensureLoaded, run once
    // The entry of `path` while its file is as it was measured and `wanted` accepts it
    // (asked under the lock), its time of last use made now; an entry whose file changed
    // is erased. With `checkOnlyWanted` an entry `wanted` refuses is not checked at all
    // (the file is not hashed for it).
    std::optional<CacheEntry> currentEntry(const std::string& path,
                                           const std::function<bool(const CacheEntry&)>& wanted, bool checkOnlyWanted);
    void loadVerifyLedgerLocked();
    void notify(std::vector<MeasuredPitch> changes);
    // After a put made at `now`: write now, or mark the change for the trailing write.
    void scheduleSave(long long now);
    void writeTrailingSaves(); // the trailing writer's thread

    QString cacheFile_;
    QString ledgerFile_;
    const size_t floorEntries_;
    // Read by puts under mutex_, raised by keepSongs without it.
    std::atomic<size_t> bound_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_; // held across snapshot and write; taken before mutex_
    // Reused by every write, so a write does not leave a new 4 MB behind: guarded by writeMutex_.
    std::vector<std::pair<std::string, CacheEntry>> snapshot_;
    QByteArray text_;
    std::unordered_map<std::string, CacheEntry> entries_;
    std::once_flag loaded_; // set once the file and the ledger have been read
    bool fileRead_ = false; // the same, for a look that must not wait; guarded by mutex_
    ChangeListener listener_; // set before the first use, then only read

    // The throttle: guarded by saveMutex_, which is never held while writing.
    std::mutex saveMutex_;
    std::condition_variable saveCv_;
    long long lastSaveMs_ = 0;
    bool dirty_ = false;    // a change waits for its write
    bool stopping_ = false; // at quit or destruction: no trailing writer any more
    std::thread trailingWriter_; // started at the first change that has to wait
};

} // namespace aurel
