#pragma once

#include <QHash>
#include <QString>

namespace aurel {

// The measurement cache file as the library's pitch tags read it: the engine's
// "detect_cache_v5.json" in the data folder (MeasurementCache::defaultCacheFilePath).
QString detectCachePath();

// File name (the last path component, extension included) to the reference pitch in Hz
// of every trustworthy entry of the measurement cache: "hz" above 0 and either "rc"
// true or "conf" at least 0.45. Built afresh on every call; a missing, unreadable or
// malformed file gives an empty map. Of two entries with the same file name the one
// later in key order wins, so two copies of a song in different folders show the same
// tag. Read-only and lock-free: the engine replaces the file in one step, so a reader
// sees either the old or the new file. GUI thread.
QHash<QString, double> loadDetectCache();

} // namespace aurel
