#include "app/library/PitchTags.h"

#include "core/text/Utf8Text.h"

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

QString pitchTagText(double hz, SongMark mark, double manualHz)
{
    if (hz > 0)
        return QStringLiteral("  [%1Hz]").arg(hz, 0, 'f', 1);
    switch (mark) {
    case SongMark::Failed:
        return utf8("  [检测失败]");
    case SongMark::Undecodable:
        return utf8("  [无法解码·不能播放]");
    case SongMark::Ignored:
        return utf8("  [原样播放]");
    case SongMark::ManualHz:
        return utf8("  [手动 %1Hz]").arg(manualHz, 0, 'f', 1);
    case SongMark::None:
        break;
    }
    return utf8("  [检测中...]");
}

bool pitchTagIsMeasured(double hz, SongMark mark)
{
    return hz > 0 || mark == SongMark::ManualHz;
}

void PitchTags::setMark(const QString& path, SongMark mark, double manualHz)
{
    if (mark == SongMark::None)
        marks_.remove(path);
    else
        marks_.insert(path, Mark{mark, mark == SongMark::ManualHz ? manualHz : 0});
}

SongMark PitchTags::markOf(const QString& path) const
{
    if (marks_.isEmpty())
        return SongMark::None;
    const auto it = marks_.constFind(path);
    return it == marks_.constEnd() ? SongMark::None : it->mark;
}

double PitchTags::manualHzOf(const QString& path) const
{
    if (marks_.isEmpty())
        return 0;
    const auto it = marks_.constFind(path);
    return it == marks_.constEnd() ? 0 : it->manualHz;
}

void PitchTags::setUndecided(const QString& path, bool undecided)
{
    if (undecided)
        undecided_.insert(path);
    else
        undecided_.remove(path);
}

SongMark PitchTags::shownMarkOf(const QString& path) const
{
    const SongMark own = markOf(path);
    if (own != SongMark::None || undecided_.isEmpty())
        return own;
    return undecided_.contains(path) ? SongMark::Failed : SongMark::None;
}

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
    if (byName_.isEmpty())
        return -1; // nothing measured yet: no name to cut
    const auto it = byName_.constFind(fileNameOf(path));
    if (it == byName_.constEnd())
        return -1;
    const auto own = it->constFind(path);
    return own != it->constEnd() ? own.value() : it->last();
}

} // namespace aurel
