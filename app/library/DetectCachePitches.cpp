/*
 * Turns the cache's JSON object, keyed by song path, into a flat lookup by file name. The file is
 * parsed whole, then filtered entry by entry, so one unusable entry drops out alone.
 */
#include "app/library/DetectCachePitches.h"

#include "core/cache/MeasurementCache.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace aurel {

namespace {

// A measurement below this confidence is shown as still measuring unless a whole-song
// measurement confirmed it.
constexpr double kTrustedConfidence = 0.45;

} // namespace

QString detectCachePath()
{
    return MeasurementCache::defaultCacheFilePath();
}

QHash<QString, double> loadDetectCache()
{
    QHash<QString, double> pitches;
    QFile file(detectCachePath());
    if (!file.open(QIODevice::ReadOnly))
        return pitches;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return pitches;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // A value of the wrong type, or a missing field, reads as an empty object, 0 or false, so
        // the check below drops it.
        const QJsonObject entry = it.value().toObject();
        const double hz = entry.value(QLatin1String("hz")).toDouble();
        const bool confirmed = entry.value(QLatin1String("rc")).toBool();
        const double conf = entry.value(QLatin1String("conf")).toDouble();
        if (!(hz > 0) || !(confirmed || conf >= kTrustedConfidence))
            continue;
        const QString& key = it.key();
        // Whichever separator comes last counts: "/a/b.mp3" gives cut 2 and the name "b.mp3"; with
        // neither, cut is -1 and the entry is skipped.
        const qsizetype cut = std::max(key.lastIndexOf(QLatin1Char('/')), key.lastIndexOf(QLatin1Char('\\')));
        if (cut < 0 || cut == key.size() - 1)
            continue;
        pitches.insert(key.mid(cut + 1), hz);
    }
    return pitches;
}

} // namespace aurel
