#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace aurel::test {

// The names of the threads of this process that run now, as the kernel lists them (at
// most 15 bytes each; a thread that has ended is gone from the list, joined or not).
inline QStringList threadNames()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// Whether a thread named `name` runs in this process now.
inline bool threadRuns(const char* name)
{
    return threadNames().contains(QLatin1String(name));
}

} // namespace aurel::test
