#include "core/library/PerSongSettings.h"

#include "platform/settings/Settings.h"

#include <cmath>

namespace aurel::perSong {

namespace {

QString key(const char* prefix, const QString& path)
{
    return QLatin1String(prefix) + path;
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
    return std::isfinite(hz) && hz > 0 ? hz : 0.0;
}

QString failureReason(const QString& path)
{
    return openSettings()->value(key(kFailureReasonPrefix, path)).toString();
}

void clearRetryPassMark(const QString& path)
{
    const auto settings = openSettings();
    settings->remove(key(kRetryPassPrefix, path));
    settings->sync();
}

} // namespace aurel::perSong
