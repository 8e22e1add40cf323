/*
 * Remembers just the newest message per path, so messages A, B, A each count as new.
 */
#include "app/FailureRepeatFilter.h"

namespace aurel {

bool FailureRepeatFilter::firstSighting(const QString& path, const QString& message)
{
    const auto it = lastFailure.constFind(path);
    if (it != lastFailure.constEnd() && *it == message)
        return false;
    lastFailure.insert(path, message);
    return true;
}

void FailureRepeatFilter::forget(const QString& path)
{
    // Does nothing when the path has no entry.
    lastFailure.remove(path);
}

} // namespace aurel
