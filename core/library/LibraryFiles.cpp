/*
 * Keeps the library and the queue as path lists and writes each to its own file. The editing
 * methods change memory only; saveLibrary and saveQueue go through write, where a latch per file
 * remembers a refused write for a later retry. librarySet_ mirrors library_, so a method that
 * edits one must edit the other. Calls that may lengthen a list tell the growth listener.
 */
#include "core/library/LibraryFiles.h"

#include "core/library/AudioFileNames.h"
#include "core/library/SongWalk.h"
#include "platform/settings/Settings.h"

#include <QFileInfo>

#include <utility>

namespace aurel {

namespace {

// The list in `file`; when the file is missing, the old settings value `oldKey` kept
// to playable songs, with *moved set: it is to be written to the file. Empty when
// neither holds anything.
QStringList readList(SongListFile& file, const char* oldKey, bool* moved)
{
    *moved = false;
    if (file.exists()) {
        // What was dropped on reading stays in the file until the next change.
        return file.loadStoredSongs();
    }
    const QStringList old = openSettings()->value(QLatin1String(oldKey)).toStringList();
    // With *moved still false, load does not create a file for an empty old value.
    if (old.isEmpty())
        return {};
    *moved = true;
    return SongListFile::playable(old);
}

} // namespace

void LibraryFiles::setWriteFailureHandler(std::function<void(const WriteFailure&)> handler)
{
    onWriteFailure_ = std::move(handler);
}

void LibraryFiles::setGrowthListener(std::function<void()> listener)
{
    onGrowth_ = std::move(listener);
}

void LibraryFiles::grew() const
{
    if (onGrowth_)
        onGrowth_();
}

void LibraryFiles::load()
{
    bool libraryMoved = false;
    bool queueMoved = false;
    library_ = readList(libraryFile_, kOldLibraryKey, &libraryMoved);
    librarySet_ = QSet<QString>(library_.begin(), library_.end());
    queue_ = readList(queueFile_, kOldQueueKey, &queueMoved);
    // Both lists are read before either is saved, because write may also save the other list when
    // its latch is pending, and a queue not yet read could then reach its file.
    if (libraryMoved)
        saveLibrary();
    if (queueMoved)
        saveQueue();
    grew();
}

QStringList LibraryFiles::songsToCheck() const
{
    // A song held by both lists appears twice here.
    return library_ + queue_;
}

LibraryFiles::Dropped LibraryFiles::dropMissing(const QStringList& missing)
{
    Dropped dropped;
    if (missing.isEmpty())
        return dropped;
    // With library [a, b, c], queue [c] and missing [c, a], the library loses [a, c] and the queue
    // [c]: the losses follow each list's order, not that of `missing`.
    const QSet<QString> gone(missing.begin(), missing.end());
    auto drop = [&gone](QStringList& list, QStringList& lost) {
        list.removeIf([&](const QString& path) {
            if (!gone.contains(path))
                return false;
            lost.append(path);
            return true;
        });
    };
    drop(library_, dropped.library);
    drop(queue_, dropped.queue);
    for (const QString& path : std::as_const(dropped.library))
        librarySet_.remove(path);
    libraryFile_.keepBeforeDropping(int(dropped.library.size()));
    queueFile_.keepBeforeDropping(int(dropped.queue.size()));
    return dropped;
}

bool LibraryFiles::writeOne(SongListFile& file, const QStringList& songs, WriteFailureLatch& latch)
{
    WriteFailure failure;
    if (file.save(songs, &failure)) {
        latch.succeeded();
        return true;
    }
    // The latch is asked first, so that it learns of the failure even when no handler is set.
    if (latch.failed(failure) && onWriteFailure_)
        onWriteFailure_(failure);
    return false;
}

bool LibraryFiles::write(SongListFile& file, const QStringList& songs, WriteFailureLatch& latch)
{
    const bool written = writeOne(file, songs, latch);
    // A change of one list is the moment to bring the other one up to date too: the
    // folder that refused it may take it now.
    if (&latch != &libraryLatch_ && libraryLatch_.pending())
        writeOne(libraryFile_, library_, libraryLatch_);
    // The latch's address tells which list was just written, so a list refused a moment ago is not
    // tried again at once.
    if (&latch != &queueLatch_ && queueLatch_.pending())
        writeOne(queueFile_, queue_, queueLatch_);
    // The result speaks for the caller's list only; a failed retry of the other list is told
    // through its latch and the handler.
    return written;
}

QList<WriteFailure> LibraryFiles::writePending()
{
    QList<WriteFailure> refused;
    // Calls writeOne rather than write, which would retry the other list as well and could write a
    // refused file twice in one pass.
    if (libraryLatch_.pending() && !writeOne(libraryFile_, library_, libraryLatch_))
        refused.append(libraryLatch_.lastFailure());
    if (queueLatch_.pending() && !writeOne(queueFile_, queue_, queueLatch_))
        refused.append(queueLatch_.lastFailure());
    return refused;
}

QList<ListDamage> LibraryFiles::damage() const
{
    QList<ListDamage> found;
    for (const SongListFile* file : {&libraryFile_, &queueFile_})
        if (file->damage())
            found.append(*file->damage());
    return found;
}

// ---- The library -------------------------------------------------------------------

bool LibraryFiles::addSong(const QString& path)
{
    const bool added = addOne(path);
    if (added)
        grew();
    return added;
}

bool LibraryFiles::addOne(const QString& path)
{
    // Asks the set instead of searching library_, which would slow down with every song when a
    // large folder is added.
    if (!isAudio(path) || librarySet_.contains(path))
        return false;
    library_.append(path);
    librarySet_.insert(path);
    return true;
}

QStringList LibraryFiles::addPaths(const QStringList& paths)
{
    return addSongs(walkSongs(paths).songs);
}

QStringList LibraryFiles::addSongs(const QStringList& paths)
{
    QStringList added;
    for (const QString& path : paths) {
        if (addOne(path))
            added.append(path);
    }
    // One notice covers the whole batch, which is why the loop calls addOne and not addSong.
    if (!added.isEmpty())
        grew();
    return added;
}

bool LibraryFiles::removeFromLibrary(const QString& path)
{
    if (library_.removeAll(path) == 0)
        return false;
    librarySet_.remove(path);
    return true;
}

void LibraryFiles::clearLibrary()
{
    // The file keeps its songs until library_ is next written.
    library_.clear();
    librarySet_.clear();
}

bool LibraryFiles::saveLibrary()
{
    return write(libraryFile_, library_, libraryLatch_);
}

// ---- The play queue ----------------------------------------------------------------

bool LibraryFiles::addToQueue(const QString& path)
{
    if (path.isEmpty() || queue_.contains(path))
        return false;
    queue_.append(path);
    grew();
    return true;
}

bool LibraryFiles::removeFromQueue(const QString& path)
{
    return queue_.removeAll(path) > 0;
}

bool LibraryFiles::clearQueue()
{
    if (queue_.isEmpty())
        return false;
    queue_.clear();
    return true;
}

void LibraryFiles::replaceQueue(const QStringList& paths)
{
    queue_ = paths;
    // The first occurrence of a path stays: [a, b, a] becomes [a, b].
    queue_.removeDuplicates();
    grew();
}

bool LibraryFiles::reorderQueue(const QStringList& paths)
{
    QStringList ordered;
    QSet<QString> seen;
    for (const QString& path : paths) {
        // The cheap test for a repeat comes before the look at the disk.
        if (seen.contains(path) || !QFileInfo::exists(path) || !isAudio(path))
            continue;
        seen.insert(path);
        ordered.append(path);
    }
    // With queue [a, b], the paths [b, a, b] give [b, a], a change. A queued song that `paths`
    // does not name drops out of the queue.
    if (ordered == queue_)
        return false;
    queue_ = ordered;
    grew();
    return true;
}

bool LibraryFiles::saveQueue()
{
    return write(queueFile_, queue_, queueLatch_);
}

} // namespace aurel
