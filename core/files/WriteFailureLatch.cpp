/*
 * Reports a failed write on standard error unless it repeats the last one told, while the pending
 * flag is raised on every failure, told or not.
 */
#include "core/files/WriteFailureLatch.h"

#include <QDir>

#include <cstdio>

namespace aurel {

bool WriteFailureLatch::failed(const WriteFailure& failure)
{
    pending_ = true;
    if (failure.path == told_.path && failure.reason == told_.reason)
        return false;
    told_ = failure;
    // Both values go into one arg call, so a "%2" within the path is not replaced.
    const QString line = QStringLiteral("[lists] could not write %1: %2; the change is kept and written again "
                                        "at the next change or at quit\n")
                             .arg(QDir::toNativeSeparators(failure.path), failure.reason);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
    return true;
}

void WriteFailureLatch::succeeded()
{
    pending_ = false;
    told_ = {};
}

} // namespace aurel
