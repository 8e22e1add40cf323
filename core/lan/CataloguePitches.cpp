#include "core/lan/CataloguePitches.h"

#include "core/cache/FileStamp.h"
#include "core/cache/MeasurementCache.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace aurel {
namespace {

// Two copies' pitches agree when they lie this close (Hz).
constexpr double kSamePitchHz = 0.001;
constexpr double kSettledConfidence = 0.45;

QString pathKey(const QString& path)
{
    return QString(path).replace('\\', '/').toLower();
}

// The size part of a stamp ("1234" of "1234|-4737664000000000000").
std::string stampSize(const std::string& stamp)
{
    return stamp.substr(0, stamp.find('|'));
}

} // namespace

CataloguePitches::CataloguePitches(const QString& cacheFile)
{
    for (const auto& [pathUtf8, entry] : MeasurementCache::readFile(cacheFile)) {
        // The one place that reads a cache entry's members.
        const bool settled = entry.hz > 0 && (entry.confirmed || entry.conf >= kSettledConfidence) && !entry.stamp.empty();
        if (!settled)
            continue;
        const Known known{CataloguePitch{entry.hz, entry.conf}, entry.stamp};
        const QString path = QString::fromStdString(pathUtf8);
        const QString key = pathKey(path);
        if (!byPath_.contains(key))
            byPath_.insert(key, known);
        const qsizetype separator = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
        if (separator >= 0 && separator + 1 < path.size())
            byName_[path.mid(separator + 1)].append(known);
    }
}

std::optional<CataloguePitch> CataloguePitches::find(const QString& path) const
{
    const std::string stamp = fileSizeMtime(path.toStdString());
    if (stamp.empty())
        return std::nullopt;
    // The same file, unchanged since it was measured.
    if (const auto it = byPath_.constFind(pathKey(path)); it != byPath_.constEnd() && it->stamp == stamp)
        return it->pitch;
    // A copy of it: same name, same size.
    const std::string size = stampSize(stamp);
    const QList<Known> sameName = byName_.value(QFileInfo(path).fileName());
    QList<const Known*> candidates;
    for (const Known& known : sameName) {
        const std::string knownSize = stampSize(known.stamp);
        if (knownSize.empty() || knownSize != size)
            continue;
        if (known.stamp == stamp)
            return known.pitch;
        candidates.append(&known);
    }
    if (candidates.isEmpty())
        return std::nullopt;
    for (const Known* other : candidates)
        if (std::fabs(other->pitch.hz - candidates.first()->pitch.hz) > kSamePitchHz)
            return std::nullopt; // copies that disagree: no pitch rather than a guess
    return candidates.first()->pitch;
}

} // namespace aurel
