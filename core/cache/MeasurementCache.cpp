#include "core/cache/MeasurementCache.h"

#include "core/analysis/TargetPitch.h"
#include "core/cache/CacheJson.h"
#include "core/cache/FileStamp.h"
#include "core/config/DataFolder.h"
#include "core/files/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace aurel {
namespace {

constexpr qint64 kLedgerTailBytes = 4 * 1024 * 1024; // older lines are not read
constexpr qsizetype kTrimAfterBytes = 1024 * 1024;    // a write this large returns the heap it freed

// Hands every entry of the cache file to `take`; false, after handing some perhaps, when
// the file is missing, unreadable or damaged (the caller then keeps none of them).
bool readEntries(const QString& cacheFile, const TakeCacheEntry& take)
{
    QFile file(cacheFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return readCacheJson(file.readAll(), take);
}

bool fileExists(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).isFile();
}

MeasuredPitch pitchOf(const std::string& path, const CacheEntry& e)
{
    return MeasuredPitch{path, e.hz, e.decidable(), true};
}

MeasuredPitch erased(const std::string& path)
{
    return MeasuredPitch{path, 0, false, false};
}

} // namespace

MeasurementCache::MeasurementCache() : MeasurementCache(defaultCacheFilePath(), defaultLedgerFilePath()) {}

MeasurementCache::MeasurementCache(QString cacheFile, QString ledgerFile, size_t floorEntries)
    : cacheFile_(std::move(cacheFile))
    , ledgerFile_(std::move(ledgerFile))
    , floorEntries_(floorEntries)
    , bound_(floorEntries)
{
}

size_t MeasurementCache::boundFor(size_t keptSongs, size_t floorEntries)
{
    const size_t margin = std::max(kMarginEntries, keptSongs / kMarginQuarters);
    return std::max(floorEntries, keptSongs + margin);
}

void MeasurementCache::keepSongs(size_t keptSongs)
{
    const size_t wanted = boundFor(keptSongs, floorEntries_);
    size_t current = bound_.load(std::memory_order_relaxed);
    while (current < wanted && !bound_.compare_exchange_weak(current, wanted, std::memory_order_relaxed)) {
    }
}

MeasurementCache::~MeasurementCache()
{
    {
        std::lock_guard lock(saveMutex_);
        stopping_ = true;
    }
    saveCv_.notify_all();
    if (trailingWriter_.joinable())
        trailingWriter_.join();
    if (dirty_) // no other thread is left
        save(); // the last change is written whenever the cache goes away
}

void MeasurementCache::setChangeListener(ChangeListener listener)
{
    listener_ = std::move(listener);
}

void MeasurementCache::notify(std::vector<MeasuredPitch> changes)
{
    if (listener_ && !changes.empty())
        listener_(std::move(changes));
}

QString MeasurementCache::defaultCacheFilePath()
{
    return dataFilePath(QStringLiteral("detect_cache_v%1.json").arg(kFormatVersion));
}

QString MeasurementCache::defaultLedgerFilePath()
{
    return dataFilePath(QStringLiteral("save_verify.log"));
}

void MeasurementCache::ensureLoaded()
{
    // Every caller waits until the first one has read the file and the ledger: a put on
    // another thread meanwhile would otherwise write a file of its own entry alone over
    // the stored ones.
    std::call_once(loaded_, [this] { load(); });
}

void MeasurementCache::load()
{
    // Read outside the lock into a table of its own, which then becomes the cache's
    // (nothing can have been put before the load): the file costs its text and its
    // entries once, not a parsed document or a copy of them besides.
    std::unordered_map<std::string, CacheEntry> fromFile;
    if (!readEntries(cacheFile_, [&fromFile](std::string&& path, CacheEntry&& entry) {
            fromFile.insert_or_assign(std::move(path), std::move(entry));
        }))
        fromFile.clear(); // a damaged file counts as none
    std::vector<MeasuredPitch> loaded;
    {
        std::lock_guard lock(mutex_);
        if (entries_.empty())
            entries_.swap(fromFile);
        for (auto& [path, entry] : fromFile)
            entries_.insert_or_assign(path, std::move(entry));
        loadVerifyLedgerLocked();
        fileRead_ = true;
        loaded.reserve(entries_.size());
        for (const auto& [path, entry] : entries_)
            loaded.push_back(pitchOf(path, entry));
    }
    notify(std::move(loaded));
}

std::map<std::string, CacheEntry> MeasurementCache::readFile(const QString& cacheFile)
{
    std::map<std::string, CacheEntry> entries;
    if (!readEntries(cacheFile, [&entries](std::string&& path, CacheEntry&& entry) {
            entries.insert_or_assign(std::move(path), std::move(entry));
        }))
        entries.clear();
    return entries;
}

void MeasurementCache::loadVerifyLedgerLocked()
{
    QFile file(ledgerFile_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (file.size() > kLedgerTailBytes)
        file.seek(file.size() - kLedgerTailBytes);
    const QByteArray text = file.readAll();
    if (text.isEmpty())
        return;
    int added = 0;
    for (const QByteArray& line : text.split('\n')) {
        // The flag is the digit right after the first " verified=": a path that merely
        // contains "verified=1" must not turn an unverified copy into a verified one.
        const qsizetype flag = line.indexOf(" verified=");
        if (flag < 0 || line.mid(flag + 10, 1) != "1")
            continue;
        const qsizetype sm = line.indexOf(" sm=");
        if (sm < 0)
            continue;
        const qsizetype src = line.indexOf(" src=", sm + 4);
        if (src < 0)
            continue;
        const std::string stamp = line.mid(sm + 4, src - sm - 4).toStdString();
        if (stamp.empty())
            continue;
        // A source path may itself contain " out=": of the candidates after " src=",
        // the output is the one that exists with the recorded stamp.
        std::string output;
        for (qsizetype out = line.indexOf(" out=", src); out >= 0; out = line.indexOf(" out=", out + 1)) {
            QByteArray candidate = line.mid(out + 5);
            while (!candidate.isEmpty()
                   && (candidate.endsWith(' ') || candidate.endsWith('\r') || candidate.endsWith('\n')))
                candidate.chop(1);
            if (!candidate.isEmpty() && fileSizeMtime(candidate.toStdString()) == stamp) {
                output = candidate.toStdString();
                break;
            }
        }
        if (output.empty())
            continue; // missing, or changed since it was verified
        if (auto it = entries_.find(output); it != entries_.end() && it->second.verifiedCopy)
            continue;
        double hz = kTargetHz, conf = 0.8; // a verified copy without its own reading
        if (const qsizetype at = line.indexOf(" outhz="); at >= 0) {
            const qsizetype end = line.indexOf(' ', at + 7);
            const QByteArray number = line.mid(at + 7, end < 0 ? -1 : end - at - 7);
            bool ok = false;
            const double value = number.toDouble(&ok);
            if (ok && value > 0) {
                hz = value;
                conf = 1.0;
            }
        }
        CacheEntry e;
        e.hz = hz;
        e.conf = conf;
        e.confirmed = true;
        e.verifiedCopy = true;
        e.stamp = stamp;
        e.lastUsedMs = nowMs();
        entries_[output] = e;
        ++added;
    }
    if (added > 0) {
        std::fprintf(stderr, "[cache] 台账补入 %d 条已验收成品\n", added);
        std::fflush(stderr);
    }
}

void MeasurementCache::put(const std::string& path, const CacheEntry& measured)
{
    ensureLoaded();
    if (!fileExists(path))
        return;
    const std::string stamp = fileSizeMtime(path);
    const std::string md5 = stamp.empty() ? std::string() : fileMd5(path);
    if (stamp.empty() || md5.empty())
        return;
    const long long now = nowMs();
    std::vector<MeasuredPitch> changes;
    {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(path); it != entries_.end() && it->second.verifiedCopy && !measured.verifiedCopy)
            return; // a verified copy stays a verified copy
        CacheEntry& entry = entries_[path];
        entry = measured;
        entry.stamp = stamp;
        entry.md5 = md5;
        entry.lastUsedMs = now;
        changes.push_back(pitchOf(path, entry));
        // Over the bound only when more songs were measured than the user keeps and the
        // margin holds: the one used least recently goes (the library's songs were
        // touched when this run queued them for measuring, see touchMeasured).
        if (entries_.size() > bound()) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->second.lastUsedMs < oldest->second.lastUsedMs)
                    oldest = it;
            changes.push_back(erased(oldest->first));
            entries_.erase(oldest);
        }
    }
    notify(std::move(changes));
    scheduleSave(now);
}

void MeasurementCache::saveAtQuit()
{
    std::thread writer;
    {
        std::lock_guard lock(saveMutex_);
        stopping_ = true;
        writer = std::move(trailingWriter_);
    }
    saveCv_.notify_all();
    if (writer.joinable())
        writer.join();
    save();
}

void MeasurementCache::scheduleSave(long long now)
{
    {
        std::lock_guard lock(saveMutex_);
        if (now - lastSaveMs_ <= kSaveThrottleMs && !stopping_) {
            // Within 3 s of the last write: written at the end of those 3 s.
            dirty_ = true;
            if (!trailingWriter_.joinable())
                trailingWriter_ = std::thread([this] { writeTrailingSaves(); });
            saveCv_.notify_all();
            return;
        }
    }
    save();
}

void MeasurementCache::writeTrailingSaves()
{
    std::unique_lock lock(saveMutex_);
    while (!stopping_) {
        if (!dirty_) {
            saveCv_.wait(lock);
            continue;
        }
        const long long wait = lastSaveMs_ + kSaveThrottleMs - nowMs();
        if (wait > 0) {
            // Bounded, so a clock set back cannot hold the write for long.
            saveCv_.wait_for(lock, std::chrono::milliseconds(std::min(wait, kSaveThrottleMs)));
            continue;
        }
        lock.unlock();
        save(); // clears dirty_
        lock.lock();
    }
}

void MeasurementCache::save()
{
    // A cache that never read its file would write an empty one over it.
    ensureLoaded();
    // One writer at a time, so an older snapshot never replaces a newer one.
    std::lock_guard writing(writeMutex_);
    {
        // Marked before the snapshot: a change made after it is written again later.
        std::lock_guard lock(saveMutex_);
        dirty_ = false;
        lastSaveMs_ = nowMs();
    }
    {
        // Copied under the lock, written out after it: a look-up on the GUI thread waits
        // for the copy only. The snapshot and the text keep their capacity between writes.
        std::lock_guard lock(mutex_);
        snapshot_.clear();
        snapshot_.reserve(entries_.size());
        for (const auto& [path, entry] : entries_)
            snapshot_.emplace_back(path, entry);
    }
    writeCacheJson(snapshot_, text_);
    // Replaced in one step: a crash or a full disk during the write leaves the previous
    // file whole instead of an empty or cut one.
    QDir().mkpath(QFileInfo(cacheFile_).absolutePath());
    replaceFile(cacheFile_, text_);
    const bool large = text_.size() >= kTrimAfterBytes;
    snapshot_.clear(); // the paths' own storage goes back now, the vector's stays
    // glibc keeps freed blocks of a large write in its arenas; without this the resident
    // size climbs with every write while measuring.
    if (large)
        malloc_trim(0);
}

std::optional<CacheEntry> MeasurementCache::currentEntry(const std::string& path,
                                                         const std::function<bool(const CacheEntry&)>& wanted,
                                                         bool checkOnlyWanted)
{
    ensureLoaded();
    if (!fileExists(path))
        return std::nullopt;
    const std::string stamp = fileSizeMtime(path);
    if (stamp.empty())
        return std::nullopt;
    bool needMd5 = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(path);
        if (it == entries_.end() || (checkOnlyWanted && !wanted(it->second)))
            return std::nullopt; // nothing (wanted) is known: no need to hash the file
        needMd5 = !it->second.md5.empty();
    }
    std::string md5;
    if (needMd5) {
        md5 = fileMd5(path); // outside the lock: it reads the whole file
        if (md5.empty())
            return std::nullopt;
    }
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(path);
        if (it == entries_.end())
            return std::nullopt;
        if (it->second.stamp == stamp && (it->second.md5.empty() || it->second.md5 == md5)) {
            if (!wanted(it->second))
                return std::nullopt;
            it->second.lastUsedMs = nowMs();
            return it->second;
        }
        entries_.erase(it); // the file changed since it was measured
    }
    notify({erased(path)});
    return std::nullopt;
}

std::optional<CacheEntry> MeasurementCache::lookupForPlay(const std::string& path)
{
    return currentEntry(path, [](const CacheEntry& e) { return e.usable(); }, false);
}

std::optional<FileEstimateRecord> MeasurementCache::lookupEstimate(const std::string& path,
                                                                   const std::string& analysis)
{
    const auto entry = currentEntry(path, [&analysis](const CacheEntry& e) {
        return !analysis.empty() && e.estimate.analysis == analysis;
    }, true);
    if (!entry)
        return std::nullopt;
    return entry->estimate;
}

MeasurementCache::StampLookup MeasurementCache::lookupByStamp(const std::string& path)
{
    {
        std::lock_guard lock(mutex_);
        if (!fileRead_)
            return {std::nullopt, true};
    }
    if (!fileExists(path))
        return {};
    const std::string stamp = fileSizeMtime(path);
    if (stamp.empty())
        return {};
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(path);
        if (it == entries_.end())
            return {};
        if (it->second.stamp == stamp) {
            if (!it->second.usable())
                return {};
            if (!it->second.md5.empty())
                return {std::nullopt, true};
            it->second.lastUsedMs = nowMs();
            return {it->second, false};
        }
        entries_.erase(it); // the file changed since it was measured
    }
    notify({erased(path)});
    return {};
}

bool MeasurementCache::touchMeasured(const std::string& path, const std::string& stamp)
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end() || it->second.stamp != stamp)
        return false;
    it->second.lastUsedMs = nowMs();
    return it->second.hz > 0;
}

std::optional<CacheEntry> MeasurementCache::find(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

size_t MeasurementCache::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace aurel
