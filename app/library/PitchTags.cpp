/*
 * Keeps pitches and marks for songs and turns them into the tag a row shows. Pitches are grouped
 * by file name, so a song without its own pitch can borrow one from a file of the same name
 * elsewhere, while marks belong to the exact path.
 */
#include "app/library/PitchTags.h"

#include "core/text/Utf8Text.h"

#include <algorithm>

namespace aurel {

QStringView pitchTagName(QStringView path)
{
    // Takes the later of the two separators: in "C:\m/a.mp3" that is index 4, leaving "a.mp3".
    // Without a separator both searches give -1 and the whole path is the name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString pitchTagText(double hz, SongMark mark, double manualHz)
{
    // A pitch above 0 wins over whatever mark the song has; 440 gives "[440.0Hz]".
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
    // The song's own mark hides the undecided state, which shows as Failed only when there is no
    // mark.
    if (own != SongMark::None || undecided_.isEmpty())
        return own;
    return undecided_.contains(path) ? SongMark::Failed : SongMark::None;
}

size_t PitchTags::ByName::operator()(const Pitch& pitch) const noexcept
{
    // Hashes the name alone, as the QStringView overload does, so a lookup by name finds the
    // stored entries without building a Pitch.
    return qHash(pitchTagName(pitch.path));
}

size_t PitchTags::ByName::operator()(QStringView name) const noexcept
{
    return qHash(name);
}

bool PitchTags::ByName::operator()(const Pitch& a, const Pitch& b) const noexcept
{
    return pitchTagName(a.path) == pitchTagName(b.path);
}

bool PitchTags::ByName::operator()(const Pitch& a, QStringView name) const noexcept
{
    return pitchTagName(a.path) == name;
}

bool PitchTags::ByName::operator()(QStringView name, const Pitch& a) const noexcept
{
    return name == pitchTagName(a.path);
}

void PitchTags::set(const QString& path, double hz)
{
    const QStringView name = pitchTagName(path);
    if (name.isEmpty())
        return;
    const auto [first, last] = pitches_.equal_range(name);
    for (auto it = first; it != last; ++it) {
        if (it->path != path)
            continue;
        // Neither the hash nor the equality reads hz, so it can change in place. The return below
        // also keeps the loop from advancing an erased iterator.
        if (hz > 0)
            it->hz = hz;
        else
            pitches_.erase(it);
        return;
    }
    if (hz > 0)
        pitches_.insert(Pitch{path, hz});
}

double PitchTags::tagFor(const QString& path) const
{
    if (pitches_.empty())
        return -1; // nothing measured yet: no name to cut
    const auto [first, last] = pitches_.equal_range(pitchTagName(path));
    if (first == last)
        return -1;
    // The song's own pitch, else the one of the greatest path of that name.
    auto chosen = first;
    for (auto it = first; it != last; ++it) {
        if (it->path == path)
            return it->hz;
        // Choosing the greatest path makes the result independent of the container's order: with
        // pitches for "a/x.mp3" and "b/x.mp3", "c/x.mp3" gets that of "b/x.mp3".
        if (chosen->path < it->path)
            chosen = it;
    }
    return chosen->hz;
}

} // namespace aurel
