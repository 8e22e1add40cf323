/*
 * Keeps a short list of folders in the settings: remembering one reads the stored list, moves the
 * folder to the front, trims the tail and writes the list back.
 */
#include "core/save/BatchOutputFolders.h"

#include "platform/settings/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace aurel {
namespace {
constexpr char kBatchOutputFoldersKey[] = "batchOutputDirs";
}

void rememberBatchOutputFolder(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return;
    // Gives one spelling per folder, so that removeAll() finds the earlier entry: "/a/b/../c"
    // becomes "/a/c".
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList folders = rememberedBatchOutputFolders();
    folders.removeAll(absolute);
    folders.prepend(absolute);
    while (folders.size() > kRememberedBatchFolders)
        folders.removeLast();
    openSettings()->setValue(QLatin1String(kBatchOutputFoldersKey), folders);
}

QStringList rememberedBatchOutputFolders()
{
    QStringList folders = openSettings()->value(QLatin1String(kBatchOutputFoldersKey)).toStringList();
    // A hand-edited or damaged value is never a reason to look into more folders.
    folders.removeAll(QString());
    while (folders.size() > kRememberedBatchFolders)
        folders.removeLast();
    return folders;
}

} // namespace aurel
