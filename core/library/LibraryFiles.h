#pragma once

#include "core/files/WriteFailureLatch.h"
#include "core/library/SongListFile.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace aurel {

// The library and the persistent play queue of the library panel, in memory and in
// their files in the data folder: "library.json" (every song the user added, in the
// order added) and "queue.json" (the songs the player steps through, in play order).
// Each list holds a path once; paths are absolute and compared case-sensitively. Both
// files are read once by load() and written whole by saveLibrary() and saveQueue(),
// which the owner calls after each change it wants kept. A failed write leaves the
// lists in memory as they are, is handed to the write-failure handler once per file and
// cause (WriteFailureLatch), and is written again with the next write of either list
// or by writePending() at quit.
//
// No widgets and no signals: the owner refreshes its rows and announces changes itself.
// Not thread-safe: the program keeps one, beside the other lists the user keeps, and
// uses it on the GUI thread.
class LibraryFiles {
public:
    static constexpr const char* kLibraryFileName = "library.json";
    static constexpr const char* kQueueFileName = "queue.json";
    // Older versions kept both lists in the settings under these names; each moves to
    // its file once, the first time the file is missing and the value is not empty.
    static constexpr const char* kOldLibraryKey = "library";
    static constexpr const char* kOldQueueKey = "playlist";

    // Told of a failed write that the user has not heard of yet. Set it before load():
    // moving an old settings value to its file is a write too.
    void setWriteFailureHandler(std::function<void(const WriteFailure&)> handler);

    // Told after a call that may have made a list longer (load, adding songs, queueing,
    // a new queue or order), once per call and on the calling thread, whether or not
    // the lists were written: the owner of the measurement cache sizes it by the lists'
    // lengths. Not told of removals.
    void setGrowthListener(std::function<void()> listener);

    // Reads both lists: from their files when they exist (keeping audio files by their
    // names, each once, and writing nothing back; whether each exists is left to
    // dropMissing), otherwise from the old settings values (kept to existing audio
    // files), which are then written to the files.
    void load();
    // The songs of both lists, for SongListFile::missingAmong on another thread.
    QStringList songsToCheck() const;
    // The songs a look found missing (`missing`) leave both lists in memory, as a read
    // that found them missing would have left them out; the files keep them until their
    // next write, and their bytes from before are then kept beside them
    // (SongListFile::keepBeforeDropping). Returns the songs each list lost, in order.
    struct Dropped {
        QStringList library;
        QStringList queue;
    };
    Dropped dropMissing(const QStringList& missing);

    // ---- The library ----------------------------------------------------------------
    const QStringList& library() const { return library_; }
    bool inLibrary(const QString& path) const { return librarySet_.contains(path); }
    // Adds one audio file (by its name, see isAudio) that the library does not hold yet;
    // the file is not required to exist. True when it was added.
    bool addSong(const QString& path);
    // Adds existing files and every audio file under existing folders (walkSongs), on
    // the calling thread. Returns the songs that were added, in the order added: never a
    // folder, never a song the library held already.
    QStringList addPaths(const QStringList& paths);
    // Adds the songs (addSong each, in order). Returns the ones added, in order.
    QStringList addSongs(const QStringList& paths);
    // Removes every occurrence of the song. True when it was in the library.
    bool removeFromLibrary(const QString& path);
    void clearLibrary();
    bool saveLibrary();

    // ---- The play queue -------------------------------------------------------------
    const QStringList& queue() const { return queue_; }
    // Appends the song unless it is empty or queued already. True when appended.
    bool addToQueue(const QString& path);
    // Removes every occurrence. True when the song was queued.
    bool removeFromQueue(const QString& path);
    // Empties the queue. False when it was empty already.
    bool clearQueue();
    // The queue becomes `paths`, each once, in their order.
    void replaceQueue(const QStringList& paths);
    // The queue becomes the given order, keeping existing audio files, each once. False
    // (nothing changed) when the result equals the queue.
    bool reorderQueue(const QStringList& paths);
    bool saveQueue();

    // Writes each list whose last write failed. Returns what is still refused, one entry
    // per list (the file and the system's reason), for the quit to ask about; it is said
    // on standard error as well.
    QList<WriteFailure> writePending();

    // The list files that load() found damaged, each with where its bytes as read are
    // kept now (see SongListFile::damage).
    QList<ListDamage> damage() const;

private:
    // Writes `file`, and the other list too when its last write failed.
    bool write(SongListFile& file, const QStringList& songs, WriteFailureLatch& latch);
    // addSong without telling the growth listener.
    bool addOne(const QString& path);
    void grew() const;
    bool writeOne(SongListFile& file, const QStringList& songs, WriteFailureLatch& latch);

    QStringList library_;
    // The same paths as library_, for membership tests.
    QSet<QString> librarySet_;
    QStringList queue_;
    SongListFile libraryFile_{QLatin1String(kLibraryFileName)};
    SongListFile queueFile_{QLatin1String(kQueueFileName)};
    WriteFailureLatch libraryLatch_;
    WriteFailureLatch queueLatch_;
    std::function<void(const WriteFailure&)> onWriteFailure_;
    std::function<void()> onGrowth_;
};

} // namespace aurel
