#include "core/files/ReplaceFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace aurel {

bool replaceFile(const QString& path, const QByteArray& content, LinkAtPath links)
{
    // QSaveFile resolves a link when it opens and renames over the file it found; a
    // link made after this look is replaced itself, never followed.
    if (links == LinkAtPath::Refuse && QFileInfo(path).isSymLink())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Without a commit the temporary file is removed when `file` goes.
    if (file.write(content) != content.size() || !file.flush())
        return false;
    return file.commit();
}

} // namespace aurel
