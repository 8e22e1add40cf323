#pragma once

#include "core/cache/CacheEntry.h"

#include <QByteArray>

#include <functional>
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

// Reads the text of a measurement-cache file: one JSON object whose members are the
// entries by path. Hands each member whose value is an object to `take`, in the order
// of the text (of equal paths the last one counts, as in QJsonDocument), and returns
// true; members of another type are skipped. A text that is not one JSON object, or
// that is damaged anywhere, returns false at the first damage found: the caller drops
// what it was handed. Reads a member at a time, each as QJsonDocument reads it, so that
// a file of 100 000 entries costs its text and its entries, not a document of them all
// besides. Not thread-safe for `take`; keeps no state.
using TakeCacheEntry = std::function<void(std::string&& path, CacheEntry&& entry)>;
bool readCacheJson(const QByteArray& text, const TakeCacheEntry& take);

} // namespace aurel
