#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <string>

namespace aurel {

// A measured reference pitch as the phone's catalogue shows it.
struct CataloguePitch {
    double hz = 0;
    double conf = 0;
};

// The measurements of a measurement-cache file, indexed to find the pitch of a file
// offered to phones: by its own path while it keeps its size-and-time stamp, or else
// by a copy elsewhere with the same file name and size. Read once per catalogue
// request; no lock: one object serves one connection thread.
class CataloguePitches {
public:
    // Reads `cacheFile` now. Only settled measurements count: a pitch above 0,
    // confirmed or with a confidence of at least 0.45, and a stamp.
    explicit CataloguePitches(const QString& cacheFile);

    // The pitch of the file at `path`, none when neither rule finds one or the file's
    // stamp cannot be read.
    std::optional<CataloguePitch> find(const QString& path) const;

private:
    struct Known {
        CataloguePitch pitch;
        std::string stamp;
    };

    QHash<QString, Known> byPath_;        // path with "/" separators, in lower case
    QHash<QString, QList<Known>> byName_; // file name; entries in the file's order
};

} // namespace aurel
