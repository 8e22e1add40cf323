#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace aurel {

// One measured song.
struct CacheEntry {
    double hz = 0;      // reference pitch; for a verified output the pitch measured in it
    double conf = 0;    // confidence 0..1
    bool a = false;     // ambiguous: a solution one semitone away is not excluded
    bool rc = false;    // confirmed by a whole-song measurement or a verified save
    double ah = 0;      // the other solution when ambiguous
    bool vf = false;    // a verified re-tuned copy written by this program
    std::string sm;     // the file's size-and-time stamp when the entry was made
    std::string md5;    // empty when not computed
    long long lu = 0;   // last use, wall-clock ms

    bool usable() const { return conf >= 0.45 || rc || vf; }
};

// The per-file measurement cache: in memory, and in "detect_cache_v5.json" in the data
// folder, rewritten whole. An entry holds only while its file keeps its stamp (and its
// MD5, when recorded). Verified copies named in the save ledger "save_verify.log" are
// taken in at the first load.
//
// Thread-safe: every member takes the cache's own lock; file reading and hashing happen
// outside it, except that the ledger load stamps the outputs under it.
class MeasurementCache {
public:
    static constexpr int kFormatVersion = 5;
    static constexpr size_t kMaxEntries = 20000;
    static constexpr long long kSaveThrottleMs = 3000;

    // The files default to the data folder's; tests pass their own.
    MeasurementCache();
    MeasurementCache(QString cacheFile, QString ledgerFile);

    static QString defaultCacheFilePath();
    static QString defaultLedgerFilePath();
    QString cacheFilePath() const { return cacheFile_; }

    // Reads the file and then the ledger, once; a caller on another thread meanwhile
    // waits until that is done.
    void ensureLoaded();
    // Records a measurement of `path` (ignored for a missing or unreadable file). An
    // entry of a verified copy is not replaced by a plain measurement. Writes the file
    // when the last write is more than 3 s ago.
    void put(const std::string& path, double hz, double conf, bool a, double ah, bool rc, bool vf);
    // Writes the whole cache now (loading it first when that has not happened yet). A
    // failed write is silent; the memory stays valid.
    void save();

    // The entry a start of `path` may use: the file exists, its stamp (and recorded
    // MD5) still match, and the entry is usable; its time of last use becomes now. An
    // entry whose file changed is erased; one that is merely not usable is kept.
    std::optional<CacheEntry> lookupForPlay(const std::string& path);
    // For queueing: true when `path` holds an entry with this stamp and hz > 0, whose
    // time of last use then becomes now.
    bool touchMeasured(const std::string& path, const std::string& stamp);
    std::optional<CacheEntry> find(const std::string& path) const;
    size_t size() const;

private:
    void load(); // the body of ensureLoaded, run once
    void loadVerifyLedgerLocked();

    QString cacheFile_;
    QString ledgerFile_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_; // held across snapshot and write; taken before mutex_
    std::unordered_map<std::string, CacheEntry> entries_;
    std::once_flag loaded_; // set once the file and the ledger have been read
    std::atomic<long long> lastSaveMs_{0};
};

} // namespace aurel
