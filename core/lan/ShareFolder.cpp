/*
 * Translates between a shared folder and the names used for its files: listSharedAudio walks the
 * folder and yields relative names, and resolveSharedName turns such a name into a canonical path.
 * Containment is tested on canonical paths, so a symbolic link is judged by where it leads.
 */
#include "core/lan/ShareFolder.h"

#include "core/lan/LanHttp.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

namespace aurel {
namespace {

// What a canonical path inside the folder starts with.
QString insidePrefix(const QString& canonicalFolder)
{
    // The closing slash keeps siblings out: "/music" becomes "/music/", which "/music2/a.mp3" does
    // not start with.
    return canonicalFolder.endsWith('/') ? canonicalFolder : canonicalFolder + '/';
}

bool inside(const QString& canonicalPath, const QString& prefix)
{
    return !canonicalPath.isEmpty() && canonicalPath.startsWith(prefix);
}

} // namespace

QString resolveSharedName(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty())
        return {};
    const QFileInfo candidate(folder + '/' + name);
    // Qt gives an empty canonical path for a file that does not exist, and inside() turns that
    // down.
    const QString canonical = candidate.canonicalFilePath();
    if (!inside(canonical, insidePrefix(canonicalFolder)) || !candidate.isFile())
        return {};
    return canonical;
}

QStringList listSharedAudio(const QString& folder)
{
    QStringList names;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (folder.isEmpty() || canonicalFolder.isEmpty() || !QFileInfo(canonicalFolder).isDir())
        return names;
    const QString prefix = insidePrefix(canonicalFolder);
    const QDir root(folder);
    QElapsedTimer clock;
    clock.start();
    int visited = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    // Files of every type count towards kMaxVisited, so a large folder with few songs still ends
    // the walk.
    while (it.hasNext() && names.size() < kMaxListedFiles && ++visited <= kMaxVisited
           && clock.elapsed() < kMaxWalkMs) {
        const QFileInfo file(it.next());
        if (!isAudioName(file.fileName()))
            continue;
        // A link that leads out of the folder would be listed but never served.
        if (file.isSymLink() && !inside(file.canonicalFilePath(), prefix))
            continue;
        names.append(root.relativeFilePath(file.filePath()));
    }
    return names;
}

} // namespace aurel
