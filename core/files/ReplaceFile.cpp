#include "core/files/ReplaceFile.h"

#include <QSaveFile>

namespace aurel {

bool replaceFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Without a commit the temporary file is removed when `file` goes.
    if (file.write(content) != content.size() || !file.flush())
        return false;
    return file.commit();
}

} // namespace aurel
