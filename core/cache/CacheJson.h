#pragma once

#include "core/cache/CacheEntry.h"

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

namespace aurel {

// The text of a measurement-cache file, written straight from the entries: the compact
// JSON that QJsonDocument makes of the same object, byte for byte (keys in UTF-16 order,
// an entry's members in name order, whole numbers without a fraction, other numbers in
// their shortest form), without building a document of 20 000 objects first.
//
// Of equal paths in `entries` the last one counts, as it would in a map filled in that
// order. `out` is cleared and refilled, keeping its capacity, so a
// writer that keeps it does not grow the heap on every write. Not thread-safe: the
// caller owns both arguments for the duration of the call.
void writeCacheJson(const std::vector<std::pair<std::string, CacheEntry>>& entries, QByteArray& out);

} // namespace aurel
