/*
 * Turns a mixed list of files and folders into one flat list of songs, depth first. A single Walk
 * object serves all the paths of a call, so its sets of visited folders and taken songs also catch
 * repeats between two paths. Each folder is read twice: through Qt for the entries to walk, and
 * through readdir to count the names Qt cannot represent.
 */
#include "core/library/SongWalk.h"

#include "core/library/AudioFileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace aurel {

namespace {

// The name as bytes does not survive the trip to text and back.
bool unreadable(const char* raw)
{
    const QByteArray bytes(raw);
    // In UTF-8 a lone byte E9 decodes to the replacement character, which encodes back as EF BF
    // BD, so the comparison fails and the name counts as unreadable.
    return QFile::encodeName(QFile::decodeName(bytes)) != bytes;
}

// Qt's listing leaves out names that are not valid text altogether, so they are counted
// from the folder's raw entries: audio files and folders, hidden ones left out as the
// walk leaves them out.
int countUnreadableNames(const QString& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), &::closedir);
    // A folder that cannot be opened adds nothing to the count; unique_ptr does not call closedir
    // on null.
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.' || !unreadable(entry->d_name))
            continue;
        struct stat info {};
        // Links are followed, as the walk follows them.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) != 0)
            continue;
        // An unreadable folder counts as one, whatever it holds, since the walk cannot enter it.
        if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && isAudio(QFile::decodeName(entry->d_name))))
            ++count;
    }
    return count;
}

class Walk {
public:
    Walk(const std::atomic<bool>* cancel, std::atomic<int>* found, const std::function<void()>& folderDone)
        : cancel_(cancel), found_(found), folderDone_(folderDone)
    {
    }

    void add(const QString& path)
    {
        if (stopped())
            return;
        const QFileInfo info(path);
        if (info.isFile()) {
            addFile(path);
            return;
        }
        if (info.isDir())
            addFolder(info);
    }

    SongWalkResult result;

private:
    // Once set, the cancelled flag stays set, so every level of the recursion returns at its next
    // test.
    bool stopped()
    {
        if (!result.cancelled && cancel_ && cancel_->load(std::memory_order_relaxed))
            result.cancelled = true;
        return result.cancelled;
    }

    void addFile(const QString& path)
    {
        if (!isAudio(path) || seen_.contains(path))
            return;
        seen_.insert(path);
        result.songs.append(path);
        if (found_)
            found_->store(int(result.songs.size()), std::memory_order_relaxed);
    }

    void addFolder(const QFileInfo& info)
    {
        // The canonical path resolves links, so a link back to a parent is found in visited_ and
        // ends the recursion. It is empty for a folder that no longer exists.
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || visited_.contains(real))
            return;
        visited_.insert(real);
        // Songs keep the path through which they were reached, not the canonical one.
        const QString path = info.absoluteFilePath();
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        result.unreadableNames += countUnreadableNames(path);
        // Called before this folder's own songs are added, so the count in found_ does not include
        // them yet.
        if (folderDone_)
            folderDone_();
        for (const QFileInfo& entry : entries) {
            if (stopped())
                return;
            if (entry.isDir())
                addFolder(entry);
            else
                addFile(entry.absoluteFilePath());
        }
    }

    const std::atomic<bool>* cancel_;
    std::atomic<int>* found_;
    // Held by reference: the function must outlive the Walk, as the parameter of walkSongs does.
    const std::function<void()>& folderDone_;
    QSet<QString> visited_;
    QSet<QString> seen_;
};

} // namespace

SongWalkResult walkSongs(const QStringList& paths, const std::atomic<bool>* cancel, std::atomic<int>* found,
                         const std::function<void()>& folderDone)
{
    Walk walk(cancel, found, folderDone);
    for (const QString& path : paths)
        walk.add(path);
    return walk.result;
}

bool isUnreadableName(const QString& path)
{
    // The disk test lets through a real file whose valid name happens to contain the replacement
    // character.
    return path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path);
}

} // namespace aurel
