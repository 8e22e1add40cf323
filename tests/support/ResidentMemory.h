#pragma once

// The resident size of a process, for tests that bound what a flood of input may cost:
// measured before and after, compared with a bound of tens of MB, never timed.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace aurel::test {

// Bytes of memory the process `pid` has resident now (this process for 0); -1 when it
// cannot be read (the process has ended).
inline qint64 residentBytes(qint64 pid = 0)
{
    QFile statm(pid == 0 ? QStringLiteral("/proc/self/statm") : QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // "size resident shared ...", in pages.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    return ok ? pages * ::sysconf(_SC_PAGESIZE) : -1;
}

inline constexpr qint64 kMiB = 1024 * 1024;

} // namespace aurel::test
