#include "core/files/ReplaceFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace aurel {

bool replaceFile(const QString& path, const QByteArray& content, LinkAtPath links, QString* why)
{
    // QSaveFile resolves a link when it opens and renames over the file it found; a
    // link made after this look is replaced itself, never followed.
    if (links == LinkAtPath::Refuse && QFileInfo(path).isSymLink()) {
        if (why)
            *why = QStringLiteral("is a symbolic link");
        return false;
    }
    QSaveFile file(path);
    auto failed = [&file, why] {
        if (why)
            *why = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // Without a commit the temporary file is removed when `file` goes.
    if (file.write(content) != content.size() || !file.flush())
        return failed();
    if (!file.commit())
        return failed();
    return true;
}

} // namespace aurel
