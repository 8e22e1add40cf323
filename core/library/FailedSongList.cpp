/*
 * Keeps the list in memory and copies it to the settings: add, remove and keepOnly change songs_
 * first and then call store, while load only reads the stored value and dropMissing changes memory
 * alone.
 */
#include "core/library/FailedSongList.h"

#include "core/library/PerSongSettings.h"
#include "platform/settings/Settings.h"


namespace aurel {

void FailedSongList::load()
{
    songs_ = openSettings()->value(QLatin1String(kSettingsKey)).toStringList();
    songs_.removeDuplicates();
}

void FailedSongList::dropMissing(const QStringList& missing)
{
    // Songs deleted since the last run are left out; the settings lose them at the
    // list's next write.
    for (const QString& path : missing)
        songs_.removeAll(path);
}

bool FailedSongList::add(const QString& path)
{
    if (songs_.contains(path))
        return false;
    songs_.append(path);
    store();
    perSong::clearRetryPassMark(path);
    return true;
}

bool FailedSongList::remove(const QString& path)
{
    if (songs_.removeAll(path) == 0)
        return false;
    store();
    return true;
}

bool FailedSongList::keepOnly(const std::function<bool(const QString&)>& has)
{
    // removeIf returns how many songs it removed, so one pass both filters the list and tells
    // whether a write is needed.
    if (songs_.removeIf([&has](const QString& path) { return !has(path); }) == 0)
        return false;
    store();
    return true;
}

void FailedSongList::store() const
{
    const auto settings = openSettings();
    settings->setValue(QLatin1String(kSettingsKey), songs_);
    // Writes the value out now instead of leaving it to a later flush by Qt.
    settings->sync();
}

} // namespace aurel
