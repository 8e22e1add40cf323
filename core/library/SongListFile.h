#pragma once

#include "core/playlists/DamagedCopy.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace aurel {

// One list file of the library panel in the data folder: "library.json" (the library)
// or "queue.json" (the persistent play queue). The file is a JSON array of absolute
// paths, written compact and nothing else, and replaced whole in one step on every
// write; a failed write leaves the old file and says why to the caller.
//
// A read that loses something (text that does not parse, elements that are not
// strings, songs that do not exist or are not audio) keeps the file's bytes so that
// they are copied beside it ("library.json.bak") before the first rewrite, and says so
// on standard error. What the panel holds in memory is the same either way. A file
// that is damaged (text that does not parse, or not an array) has its copy made at
// once and is reported by damage(); of a file cut short, the songs before the cut are
// still read.
//
// Not thread-safe: one object per file, owned by LibraryFiles on the GUI thread.
class SongListFile {
public:
    explicit SongListFile(QString fileName);

    QString fileName() const { return fileName_; }
    // dataFilePath(fileName): where the file is read and written.
    QString filePath() const;
    bool exists() const;

    // The array's string elements, in order; other elements are skipped. Empty when the
    // file cannot be opened, does not parse or is not an array.
    QStringList loadStrings();
    // loadStrings() kept to the songs the library can hold: existing files that pass
    // isAudio, first occurrence only.
    QStringList loadSongs();
    // loadStrings() kept to the songs the library can hold by their names alone (see
    // isAudio), first occurrence only, without a look at the disk per song: a list of
    // 100 000 songs is read without 100 000 calls on the file system before the window
    // shows. Which of them exist is for a later look (missingAmong, keepBeforeDropping).
    QStringList loadStoredSongs();
    // The songs among `paths` that are not on disk (or not audio), in their order; ends
    // early, with what it found so far, once `stop` is asked. Any thread: it reads the
    // file system only.
    static QStringList missingAmong(const QStringList& paths, std::stop_token stop = {});
    // `lost` songs read by loadStoredSongs() were found missing and leave the list in
    // memory: the file's bytes as they are now are kept so that they are copied beside
    // it before its next write, as loadSongs() does for the songs it drops. Nothing for
    // no song, or when a form of the file is held already.
    void keepBeforeDropping(int lost);
    // Writes the paths. False when the folder or the file could not be written, or the
    // damaged form of the file read before could not be kept first; *failure (when
    // given) then names what could not be written and the system's reason.
    bool save(const QStringList& paths, WriteFailure* failure = nullptr);

    // The paths that exist on disk and pass isAudio, first occurrence only, in order.
    // *lost (when given) counts the dropped paths other than repeats.
    static QStringList playable(const QStringList& paths, int* lost = nullptr);

    // The damage the last read found, with the number of entries it still read; none
    // when the file read back whole (or was missing).
    const std::optional<ListDamage>& damage() const { return damage_; }

private:
    // loadStrings(), also handing back the bytes as read.
    QStringList readStrings(QByteArray* asRead);
    // The held damaged form is kept beside the file now and reported.
    void noteDamage(int recovered);

    QString fileName_;
    DamagedCopy damaged_;
    std::optional<ListDamage> damage_;
};

} // namespace aurel
