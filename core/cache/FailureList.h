#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace aurel {

// Songs whose measurement failed, with the file's stamp at the time ("0|0" when it could
// not be read), kept in "detect_failed.json" in the data folder. An unchanged failed
// file is not queued for background measurement again; playing it measures it anyway.
// Thread-safe.
class FailureList {
public:
    static constexpr long long kSaveThrottleMs = 3000;

    FailureList();
    explicit FailureList(QString file);
    static QString defaultFilePath();

    // Reads the file once; a caller on another thread meanwhile waits until that is done.
    void ensureLoaded();
    void markFailed(const std::string& path);
    // Writes the whole list (loading it first when that has not happened yet).
    void save();
    // True when `path` failed with exactly this key (its stamp, or "0|0").
    bool failedWith(const std::string& path, const std::string& key);
    size_t size() const;

private:
    void load(); // the body of ensureLoaded, run once

    QString file_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_; // held across snapshot and write; taken before mutex_
    std::unordered_map<std::string, std::string> failed_;
    std::once_flag loaded_; // set once the file has been read
    std::atomic<long long> lastSaveMs_{0};
};

// The key of a file in the failure list: its stamp, or "0|0" when that is empty.
std::string failureKey(const std::string& stamp);

} // namespace aurel
