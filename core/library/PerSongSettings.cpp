/*
 * Reads and writes one song's settings, each as a single value whose key is a prefix plus the
 * song's path. The per-song readers build that key and check what comes back, so a missing or
 * malformed value reads as "not set" instead of failing. The two list readers go the other way:
 * they scan the stored keys for a prefix and cut it off to get the path back.
 */
#include "core/library/PerSongSettings.h"

#include "platform/settings/Settings.h"

#include <QVariant>

#include <cmath>

namespace aurel::perSong {

namespace {

QString key(const char* prefix, const QString& path)
{
    return QLatin1String(prefix) + path;
}

void write(const char* prefix, const QString& path, const QVariant& value)
{
    const auto settings = openSettings();
    settings->setValue(key(prefix, path), value);
    // Flushed before returning, because the next call opens its own settings object and must find
    // this value.
    settings->sync();
}

} // namespace

bool ignoresMeasurement(const QString& path)
{
    bool ok = false;
    const int value = openSettings()->value(key(kIgnoreMeasurementPrefix, path), 0).toInt(&ok);
    return ok && value == 1;
}

double userReferenceHz(const QString& path)
{
    const double hz = openSettings()->value(key(kUserReferencePrefix, path), 0.0).toDouble();
    // Text that is not a number converts to 0 and so means "none"; the finite test is there for
    // infinity, which would pass hz > 0.
    return std::isfinite(hz) && hz > 0 ? hz : 0.0;
}

QString failureReason(const QString& path)
{
    return openSettings()->value(key(kFailureReasonPrefix, path)).toString();
}

bool triedInRetryPass(const QString& path)
{
    bool ok = false;
    const int value = openSettings()->value(key(kRetryPassPrefix, path), 0).toInt(&ok);
    return ok && value != 0;
}

bool undecodable(const QString& path)
{
    bool ok = false;
    const int value = openSettings()->value(key(kUndecodablePrefix, path), 0).toInt(&ok);
    return ok && value == 1;
}

QStringList songsIgnoringMeasurement()
{
    const auto settings = openSettings();
    const QString prefix = QLatin1String(kIgnoreMeasurementPrefix);
    QStringList songs;
    // The slashes in a path make nested groups in QSettings, so the keys of all groups are needed;
    // childKeys would miss these songs.
    const QStringList keys = settings->allKeys();
    for (const QString& name : keys) {
        if (!name.startsWith(prefix))
            continue;
        bool ok = false;
        // The conversion stands on the left so that ok is set before it is tested.
        if (settings->value(name).toInt(&ok) == 1 && ok)
            songs.append(name.mid(prefix.size()));
    }
    return songs;
}

QHash<QString, double> userReferences()
{
    const auto settings = openSettings();
    const QString prefix = QLatin1String(kUserReferencePrefix);
    QHash<QString, double> references;
    const QStringList keys = settings->allKeys();
    for (const QString& name : keys) {
        if (!name.startsWith(prefix))
            continue;
        const double hz = settings->value(name, 0.0).toDouble();
        if (std::isfinite(hz) && hz > 0)
            references.insert(name.mid(prefix.size()), hz);
    }
    return references;
}

void setUndecodable(const QString& path, bool undecodable)
{
    if (undecodable) {
        write(kUndecodablePrefix, path, 1);
        return;
    }
    // Clearing a mark that was never set returns before any write or flush.
    const auto settings = openSettings();
    if (!settings->contains(key(kUndecodablePrefix, path)))
        return;
    settings->remove(key(kUndecodablePrefix, path));
    settings->sync();
}

void setIgnoresMeasurement(const QString& path)
{
    write(kIgnoreMeasurementPrefix, path, 1);
}

void setUserReferenceHz(const QString& path, double hz)
{
    write(kUserReferencePrefix, path, hz);
}

void markRetryPass(const QString& path)
{
    write(kRetryPassPrefix, path, 1);
}

void setFailureReason(const QString& path, const QString& reason)
{
    write(kFailureReasonPrefix, path, reason);
}

void clearRetryPassMark(const QString& path)
{
    const auto settings = openSettings();
    settings->remove(key(kRetryPassPrefix, path));
    settings->sync();
}

} // namespace aurel::perSong
