#pragma once

// What the window benches share: a library of tiny song files written into a folder of
// their own, with library.json naming them and, when asked, a measurement cache that
// holds an entry for each; and the process's memory as /proc reports it.

#include "core/cache/CacheEntry.h"
#include "core/cache/CacheJson.h"
#include "core/cache/FileStamp.h"
#include "core/cache/MeasurementCache.h"
#include "core/library/LibraryFiles.h"
#include "core/library/SongListFile.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace aurel::bench {

// A line of /proc/self/status in MB: "VmRSS:" (resident now), "VmHWM:" (its peak).
inline double statusMb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::char_traits<char>::length(key))) / 1024.0;
    return 0;
}

inline double residentMb()
{
    return statusMb("VmRSS:");
}

// Makes the folder "data" in `home` (a folder the bench owns) the program's data folder
// (AUREL_DATA_DIR), so that everything the run writes stays there.
inline void useDataFolderIn(const QTemporaryDir& home)
{
    const QString data = home.filePath("data");
    QDir().mkpath(data);
    qputenv("AUREL_DATA_DIR", data.toUtf8());
}

// One figure beside its goal, and whether it is met.
inline void goalRow(const char* what, double value, const char* unit, const char* goal, bool met)
{
    std::printf("  %-46s %10.1f %-3s  goal %-8s %s\n", what, value, unit, goal, met ? "met" : "MISSED");
}

struct LibraryShape {
    int songs = 0;
    int songsPerFolder = 500;
    // Write a cache entry for every song, with its stamp; otherwise none is written.
    bool measured = true;
    // Which measured songs are marked confirmed: every song, or every second one.
    bool everyOtherConfirmed = false;
};

struct GeneratedLibrary {
    bool ok = false;
    QStringList paths;
    // The cache entries written, in the order of `paths`.
    std::vector<std::pair<std::string, CacheEntry>> entries;
    // The size of the cache file written (0 when none was).
    qint64 cacheBytes = 0;
};

// Writes `shape.songs` one-byte files "歌手F/N 第I首歌 Song I.mp3" under `music`, saves
// them as the library of the data folder in use and, when measured, their cache file.
inline GeneratedLibrary writeLibrary(const QString& music, const LibraryShape& shape)
{
    GeneratedLibrary out;
    for (int folder = 0; folder * shape.songsPerFolder < shape.songs; ++folder)
        QDir().mkpath(music + QStringLiteral("/歌手%1").arg(folder));
    for (int i = 0; i < shape.songs; ++i) {
        const QString path = music
                             + QStringLiteral("/歌手%1/%2 第%3首歌 Song %3.mp3")
                                   .arg(i / shape.songsPerFolder)
                                   .arg(i % shape.songsPerFolder)
                                   .arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
            return out;
        file.close();
        out.paths << path;
        if (!shape.measured)
            continue;
        CacheEntry e;
        e.hz = 430 + (i % 1500) * 0.01;
        e.conf = 0.9;
        e.confirmed = !shape.everyOtherConfirmed || i % 2 == 0;
        e.stamp = fileSizeMtime(path.toStdString());
        e.lastUsedMs = 1767225600000 + i;
        out.entries.emplace_back(path.toStdString(), e);
    }
    if (!SongListFile(LibraryFiles::kLibraryFileName).save(out.paths))
        return out;
    if (shape.measured) {
        QByteArray text;
        writeCacheJson(out.entries, text);
        QFile cache(MeasurementCache::defaultCacheFilePath());
        if (!cache.open(QIODevice::WriteOnly) || cache.write(text) != text.size())
            return out;
        out.cacheBytes = text.size();
    }
    out.ok = true;
    return out;
}

} // namespace aurel::bench
