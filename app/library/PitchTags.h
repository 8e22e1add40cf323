#pragma once

#include <QHash>
#include <QMap>
#include <QString>

namespace aurel {

// The pitch tag of each library row: the reference pitch the engine trusts for the
// row's file, kept up to date by the engine's notifications (never read from its file).
// Songs are matched by path and, failing that, by file name, so two copies of a song in
// different folders show the same tag. GUI thread only.
class PitchTags {
public:
    // The engine's trusted pitch of `path` in Hz; 0 or less: none (any more).
    void set(const QString& path, double hz);
    // The tag of a row: its own file's pitch, else that of the last (in path order) file
    // of the same name; -1 when none is known ("still measuring").
    double tagFor(const QString& path) const;

private:
    // File name -> path -> pitch.
    QHash<QString, QMap<QString, double>> byName_;
};

} // namespace aurel
