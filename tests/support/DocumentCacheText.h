#pragma once

// The measurement-cache file's text as it was built before the direct writer: a
// QVariantMap of one map per entry, then a compact document. The reference that the
// direct writer is held to byte for byte (tests) and timed against (bench).

#include "core/cache/CacheEntry.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <string>
#include <utility>
#include <vector>

namespace aurel::test {

inline QByteArray documentCacheText(const std::vector<std::pair<std::string, CacheEntry>>& entries)
{
    QVariantMap sorted;
    for (const auto& [path, e] : entries) {
        QJsonObject o;
        o.insert("hz", e.hz);
        o.insert("conf", e.conf);
        if (e.ambiguous) {
            o.insert("a", true);
            o.insert("ah", e.altHz);
        }
        if (e.confirmed)
            o.insert("rc", true);
        if (e.verifiedCopy)
            o.insert("vf", true);
        o.insert("sm", QString::fromStdString(e.stamp));
        o.insert("md5", QString::fromStdString(e.md5));
        o.insert("lu", double(e.lastUsedMs));
        sorted.insert(QString::fromStdString(path), o.toVariantMap());
    }
    return QJsonDocument(QJsonObject::fromVariantMap(sorted)).toJson(QJsonDocument::Compact);
}

} // namespace aurel::test
