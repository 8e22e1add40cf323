#pragma once

// What a list file (a JSON array of strings) holds on disk.

#include "tests/support/FileBytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace aurel::test {

// The strings of the JSON array in the file, in order; empty for a missing file or one
// that is not an array.
inline QStringList storedStrings(const QString& path)
{
    QStringList strings;
    const QJsonArray array = QJsonDocument::fromJson(readAll(path)).array();
    for (const QJsonValue& value : array)
        strings.append(value.toString());
    return strings;
}

} // namespace aurel::test
