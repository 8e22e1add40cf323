#include "core/files/ReplaceFile.h"

#include <QSaveFile>

namespace aurel {

bool replaceFile(const QString& path, const QByteArray& content, QString* why)
{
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
