#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <unordered_set>

namespace aurel {

// What a library row says about a song that has no trusted pitch: whether it is still
// waiting for its measurement or will not get one.
enum class SongMark : int {
    None = 0,    // no measurement known: queued or under way ("检测中")
    Failed,      // its measurement failed (no music found in it)
    Undecodable, // the file cannot be decoded: no measurement, and it cannot be played
    Ignored,     // the user chose to play it as recorded, unmeasured
    ManualHz,    // the user typed its reference pitch
};

// The tag a row shows, from its pitch and mark: "  [432.0Hz]" for a trusted pitch,
// else the mark's text ("  [检测中...]" while the song is measured or waits for it).
QString pitchTagText(double hz, SongMark mark, double manualHz);
// A tag that says something is known (a pitch or the user's reference) rather than
// what the song lacks; the others are drawn in the dim colour.
bool pitchTagIsMeasured(double hz, SongMark mark);
// The name pitches are matched by when the path differs: the text after the last "/" or
// backslash (paths may come from a Windows library); empty for a path without a name.
QStringView pitchTagName(QStringView path);

// The pitch tag of each library row: the reference pitch the engine trusts for the
// row's file, kept up to date by the engine's notifications (never read from its file),
// and what is known of a song without one (SongMark). Pitches are matched by path and,
// failing that, by file name, so two copies of a song in different folders show the
// same tag; marks belong to the path alone. GUI thread only.
//
// The paths are kept as the caller's QString, shared rather than copied: a caller that
// hands the path its own rows hold (LibrarySongList) pays for a pitch, not for the path
// again, which at 100 000 songs is most of what the tags would cost.
class PitchTags {
public:
    // The engine's trusted pitch of `path` in Hz; 0 or less: none (any more).
    void set(const QString& path, double hz);
    // The tag of a row: its own file's pitch, else that of the last (in path order) file
    // of the same name; -1 when none is known.
    double tagFor(const QString& path) const;

    // What is known of the song beside a pitch; SongMark::None forgets it. `manualHz`
    // is the user's reference for ManualHz.
    void setMark(const QString& path, SongMark mark, double manualHz = 0);
    SongMark markOf(const QString& path) const;
    double manualHzOf(const QString& path) const;

    // The engine's cache holds a measurement of the song without a usable reference (it
    // plays as recorded and is not measured again, see MeasuredPitch); false forgets it.
    // Belongs to the path alone.
    void setUndecided(const QString& path, bool undecided);
    // The mark a row shows: the song's own mark, else SongMark::Failed for a song
    // measured without a usable reference, else SongMark::None.
    SongMark shownMarkOf(const QString& path) const;

private:
    // A trusted pitch, found by the file name inside its path (the text after the last
    // "/" or backslash): the songs of one name share a bucket, so no name is stored
    // beside the path.
    struct Pitch {
        QString path;
        mutable double hz = 0; // not part of the key
    };
    struct ByName {
        using is_transparent = void;
        size_t operator()(const Pitch& pitch) const noexcept;
        size_t operator()(QStringView name) const noexcept;
        bool operator()(const Pitch& a, const Pitch& b) const noexcept;
        bool operator()(const Pitch& a, QStringView name) const noexcept;
        bool operator()(QStringView name, const Pitch& a) const noexcept;
    };
    std::unordered_multiset<Pitch, ByName, ByName> pitches_;
    struct Mark {
        SongMark mark = SongMark::None;
        double manualHz = 0;
    };
    QHash<QString, Mark> marks_;
    QSet<QString> undecided_;
};

} // namespace aurel
