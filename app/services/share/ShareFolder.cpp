#include "app/services/share/ShareFolder.h"

#include "platform/settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QVariant>

namespace aurel {

QString initialShareDir()
{
    // Only a text counts: a value of another kind (a list, a number written by hand)
    // names no folder, and a relative name would depend on the working folder.
    const QVariant stored = openSettings()->value(QStringLiteral("shareDir"));
    if (stored.typeId() == QMetaType::QString) {
        const QString dir = stored.toString();
        if (QDir::isAbsolutePath(dir) && QFileInfo(dir).isDir())
            return dir;
    }
    const QString music = QDir::homePath() + QStringLiteral("/Music");
    return QFileInfo(music).isDir() ? music : QString();
}

} // namespace aurel
