#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace aurel::test {

// Writes `bytes` as the whole content of the file at `path` (a configuration file, a
// file that is not a folder); false when it cannot.
inline bool writeSmallFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace aurel::test
