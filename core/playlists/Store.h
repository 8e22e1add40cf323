#pragma once

#include "core/files/WriteFailureLatch.h"
#include "core/playlists/DamagedCopy.h"
#include "core/playlists/UserList.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace aurel::plist {

// The user's named playlists and their file "playlists.json" in the data folder.
//
// The program's store is the Application's (on defaultFilePath()); tools and tests make
// their own. It reads the file once, when it is made, and from then on memory is the
// master copy, written whole (indented JSON, replaced in one step) after every change. A failed write leaves the old file and the
// change in memory; it is announced by `writeFailed` once per cause (WriteFailureLatch)
// and written again at the next change, or by writePending() at quit.
//
// A file that did not read back whole (no JSON object, damaged playlists or songs) is
// copied beside itself before the first rewrite (see DamagedCopy), so a damaged file
// never costs the user their playlists.
//
// Every change made through the operations below is announced by `changed`, so that
// whatever shows or offers the playlists follows, whichever view made the change.
//
// No lock: every caller is on the GUI thread. Identifiers, names and paths compare
// exactly (case-sensitive, untrimmed) unless an operation says otherwise.
class Store : public QObject {
    Q_OBJECT

public:
    // The program's file: dataFilePath("playlists.json").
    static QString defaultFilePath();

    // A store on `file`, loaded at once.
    explicit Store(QString file);

    // The first playlist with this identifier, null when none. The pointer stays valid
    // only until the next change of the store.
    const UserList* find(const QString& id) const;
    // Its position in `lists`, -1 when none.
    int indexOf(const QString& id) const;
    // That playlist exists and holds the path.
    bool contains(const QString& id, const QString& path) const;

    // A new empty playlist named `name` trimmed, made unique by " (2)", " (3)", ... when
    // the name is taken. Returns its identifier (also when the write failed), empty when
    // the trimmed name is empty.
    QString create(const QString& name);
    // False for an unknown identifier or a blank name. The name is trimmed; another
    // playlist may already carry it.
    bool rename(const QString& id, const QString& newName);
    bool remove(const QString& id);
    // Appends the paths that are not blank and not yet in the playlist (repeats within
    // `paths` count once), unchanged and in order. Returns how many were added; writes
    // only when that is above 0.
    int addSongs(const QString& id, const QStringList& paths);
    // Removes every entry equal to the path; false (and no write) when there was none.
    bool removeSong(const QString& id, const QString& path);

    // Replaces `lists` with the file's content; a missing, unreadable or malformed file
    // gives no playlists. Damaged playlists (no identifier or name) and songs (not text,
    // empty) are dropped.
    void load();
    // Writes every playlist. False when the file could not be written or its damaged
    // form could not be kept first.
    bool save() const;
    // Writes the playlists when the last write after a change failed. Returns what is
    // still refused, for the quit to ask about (said on standard error as well).
    std::optional<WriteFailure> writePending();

    // What load() found damaged in the file, with the playlists it still read and where
    // the file's bytes as read are kept now; none when it read back whole.
    const std::optional<ListDamage>& damage() const { return damage_; }

    // All playlists in creation order, the order of the file. Other parts read it
    // directly; they change it only through the operations above.
    QList<UserList> lists;
    // Absolute path of the file.
    QString filePath;

signals:
    // A playlist was made, renamed or removed, or songs were added to or removed from
    // one; emitted after the change, whether or not the file could be written.
    void changed();
    // A write after a change failed, for a reason not announced yet since the last
    // write that succeeded: the file (or folder) and the system's reason. The change
    // stays in memory.
    void writeFailed(const QString& path, const QString& reason);

private:
    UserList* findMutable(const QString& id);
    // save() after a change, through the latch.
    void persist();
    bool write(WriteFailure* failure) const;

    // The held damaged form is kept beside the file now and reported.
    void noteDamage();

    // The file as read, while it did not read back whole and has not been rewritten.
    mutable DamagedCopy damaged_;
    std::optional<ListDamage> damage_;
    WriteFailureLatch latch_;
};

} // namespace aurel::plist
