#include "core/files/MakeFolder.h"

#include "core/text/ErrnoText.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace aurel {

namespace {

bool fail(int error, QString* why)
{
    if (why)
        *why = errnoText(error);
    return false;
}

// 0: `part` is a folder now; otherwise the errno that says why it is not.
int makeOne(const QByteArray& part)
{
    if (::mkdir(part.constData(), 0777) == 0)
        return 0;
    const int error = errno;
    // An existing part may refuse mkdir for another reason first (a read-only mount).
    struct stat info {};
    if (::stat(part.constData(), &info) != 0)
        return error == EEXIST ? errno : error;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

} // namespace

bool makeFolder(const QString& path, QString* why)
{
    const QByteArray full = QFile::encodeName(path);
    if (full.isEmpty())
        return fail(ENOENT, why);
    // Each parent from the top down, so the reason names the first step that failed
    // rather than the last (a missing parent hides a read-only grandparent otherwise).
    for (qsizetype end = 1; end <= full.size(); ++end) {
        if (end < full.size() && full[end] != '/')
            continue;
        const QByteArray part = full.left(end);
        if (part.endsWith('/'))
            continue;
        if (const int error = makeOne(part))
            return fail(error, why);
    }
    return true;
}

} // namespace aurel
