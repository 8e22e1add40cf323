/*
 * Describes a file's state cheaply through one stat call or thoroughly by hashing its content,
 * with an empty string for failure, and reads the wall clock.
 */
#include "core/cache/FileStamp.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include <chrono>

namespace aurel {
namespace {

// Seconds from 1970-01-01 to 2174-01-01 UTC, the epoch of the stamp's time.
constexpr long long kStampEpochUnixSeconds = 6437664000LL;
constexpr long long kNanosPerSecond = 1000000000LL;

} // namespace

std::string fileSizeMtime(const std::string& pathUtf8)
{
    struct stat st{};
    if (pathUtf8.empty() || ::stat(pathUtf8.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // A file time of 1700000000 gives -4737664000 seconds, stored as -4737664000000000000; 64 bits
    // hold about 292 years either side of 2174.
    const long long nanos = ((long long)st.st_mtime - kStampEpochUnixSeconds) * kNanosPerSecond;
    return std::to_string((long long)st.st_size) + "|" + std::to_string(nanos);
}

std::string fileMd5(const std::string& pathUtf8)
{
    QFile file(QString::fromStdString(pathUtf8));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A read error midway yields no digest rather than one of the part read.
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex().toStdString();
}

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace aurel
