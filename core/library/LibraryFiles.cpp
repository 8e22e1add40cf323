#include "core/library/LibraryFiles.h"

#include "core/library/AudioFileNames.h"
#include "platform/settings/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace aurel {

namespace {

// The list in `file`, or (when the file is missing) the old settings value `oldKey`
// kept to playable songs and written to the file; empty when neither holds anything.
QStringList readList(SongListFile& file, const char* oldKey)
{
    if (file.exists()) {
        // What was dropped on reading stays in the file until the next change.
        return file.loadSongs();
    }
    const QStringList old = openSettings()->value(QLatin1String(oldKey)).toStringList();
    if (old.isEmpty())
        return {};
    const QStringList songs = SongListFile::playable(old);
    file.save(songs);
    return songs;
}

} // namespace

void LibraryFiles::load()
{
    library_ = readList(libraryFile_, kOldLibraryKey);
    librarySet_ = QSet<QString>(library_.begin(), library_.end());
    queue_ = readList(queueFile_, kOldQueueKey);
}

// ---- The library -------------------------------------------------------------------

bool LibraryFiles::addSong(const QString& path)
{
    if (!isAudio(path) || librarySet_.contains(path))
        return false;
    library_.append(path);
    librarySet_.insert(path);
    return true;
}

QStringList LibraryFiles::addPaths(const QStringList& paths)
{
    QSet<QString> visitedFolders;
    QStringList added;
    for (const QString& path : paths)
        addPath(path, visitedFolders, added);
    return added;
}

void LibraryFiles::addPath(const QString& path, QSet<QString>& visitedFolders, QStringList& added)
{
    const QFileInfo info(path);
    if (info.isFile()) {
        if (addSong(path))
            added.append(path);
        return;
    }
    if (!info.isDir())
        return;
    // Each real folder is walked once, whatever links lead to it: a link back up the
    // tree would otherwise add the same songs again under ever longer paths until the
    // path length limit, with the window frozen meanwhile.
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || visitedFolders.contains(real))
        return;
    visitedFolders.insert(real);
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        addPath(entry.absoluteFilePath(), visitedFolders, added);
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
    library_.clear();
    librarySet_.clear();
}

bool LibraryFiles::saveLibrary()
{
    return libraryFile_.save(library_);
}

// ---- The play queue ----------------------------------------------------------------

bool LibraryFiles::addToQueue(const QString& path)
{
    if (path.isEmpty() || queue_.contains(path))
        return false;
    queue_.append(path);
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
    queue_.removeDuplicates();
}

bool LibraryFiles::reorderQueue(const QStringList& paths)
{
    QStringList ordered;
    QSet<QString> seen;
    for (const QString& path : paths) {
        if (seen.contains(path) || !QFileInfo::exists(path) || !isAudio(path))
            continue;
        seen.insert(path);
        ordered.append(path);
    }
    if (ordered == queue_)
        return false;
    queue_ = ordered;
    return true;
}

bool LibraryFiles::saveQueue()
{
    return queueFile_.save(queue_);
}

} // namespace aurel
