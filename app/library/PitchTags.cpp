#include "app/library/PitchTags.h"

#include <algorithm>

namespace aurel {
namespace {

// The text after the last "/" or backslash (paths may come from a Windows library); empty for
// a path without a name.
QString fileNameOf(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

void PitchTags::set(const QString& path, double hz)
{
    const QString name = fileNameOf(path);
    if (name.isEmpty())
        return;
    if (hz > 0) {
        byName_[name].insert(path, hz);
        return;
    }
    const auto it = byName_.find(name);
    if (it == byName_.end())
        return;
    it->remove(path);
    if (it->isEmpty())
        byName_.erase(it);
}

double PitchTags::tagFor(const QString& path) const
{
    const auto it = byName_.constFind(fileNameOf(path));
    if (it == byName_.constEnd())
        return -1;
    const auto own = it->constFind(path);
    return own != it->constEnd() ? own.value() : it->last();
}

} // namespace aurel
