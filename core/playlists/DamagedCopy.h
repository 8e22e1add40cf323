#pragma once

#include "core/files/WriteFailureLatch.h"

#include <QByteArray>
#include <QString>

namespace aurel {

// A list file found damaged when it was read (text that does not parse, or parts of
// the wrong type), for the window to say at start: the file, how much of it could
// still be read, and where its bytes as read are kept now, or why they could not be
// kept (the file is then left as it is until they can).
struct ListDamage {
    QString filePath;
    int recovered = 0;   // entries still read from it (songs, or playlists)
    QString keptPath;    // the copy of the damaged file; empty when it could not be written
    QString keepFailure; // the system's words when it could not
};

// Guards a list file that did not read back whole. Readers of the library, queue and
// playlist files drop what they cannot use (text that does not parse, elements of the
// wrong type, songs on a drive that is not mounted yet), and the next write would
// replace the file with what is left. A reader that dropped something hands the file's
// bytes, exactly as read, to hold(); the writer calls keepBeforeRewrite() before it
// replaces the file, so the user's own list survives beside it ("library.json.bak").
//
// The copy is written once, before the first rewrite of the file, and never over
// another copy: the first goes to "<file>.bak", later ones (after later damage) to
// "<file>.bak.2", "<file>.bak.3", ..., one above the highest number there. A copy
// identical to the held bytes counts as kept. Only the newest kKeptCopies copies stay:
// the older ones (the lowest numbers) are removed once the new copy is on disk, so
// copies never pile up until no name is left and the list could no longer be written.
//
// Not thread-safe; each list file has one owner on the GUI thread.
class DamagedCopy {
public:
    // How many copies of a file's damaged forms are kept, the newest.
    static constexpr int kKeptCopies = 5;

    // Remembers `content` as the file's last good-as-read form and says on standard
    // error, with `why`, that a copy will be kept. Empty content holds nothing: there is
    // nothing to lose.
    void hold(const QString& filePath, const QByteArray& content, const QString& why);

    // True when nothing is held or the held bytes are now on disk beside the file (the
    // hold is then released). False when the copy could not be written: the caller must
    // not replace the file, which is then the only copy of the user's list; *failure
    // (when given) says which copy and why.
    bool keepBeforeRewrite(WriteFailure* failure = nullptr);

    // The one way a list file is written: makes its folder, keeps the held damaged form
    // beside it (keepBeforeRewrite), then replaces the file by `content` in one step
    // (replaceFile: a crash or a full disk leaves the previous list whole). False when a
    // step failed; *failure (when given) names the folder or file and the system's reason.
    bool rewrite(const QString& filePath, const QByteArray& content, WriteFailure* failure = nullptr);

    bool holding() const { return !content_.isEmpty(); }

    // For a file found damaged: keeps the held bytes beside it now rather than at the
    // next write (keepBeforeRewrite), so that the user can be told where they are, and
    // says what was found.
    ListDamage keepDamaged(int recovered);

    // The copy's path when keepBeforeRewrite() wrote or found it; empty before.
    QString keptPath() const { return keptPath_; }

private:
    QString filePath_;
    QByteArray content_;
    QString keptPath_;
};

} // namespace aurel
