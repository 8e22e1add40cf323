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
        if (!e.estimate.analysis.empty()) {
            const FileEstimateRecord& r = e.estimate;
            QJsonObject fe;
            fe.insert("k", QString::fromStdString(r.analysis));
            if (r.ok)
                fe.insert("ok", true);
            if (r.noReference)
                fe.insert("nr", true);
            if (r.ambiguous)
                fe.insert("a", true);
            fe.insert("hz", r.refHz);
            fe.insert("conf", r.confidence);
            fe.insert("sp", r.spreadCents);
            fe.insert("ah", r.altHz);
            fe.insert("fc", r.frameCount);
            o.insert("fe", fe);
        }
        o.insert("sm", QString::fromStdString(e.stamp));
        o.insert("md5", QString::fromStdString(e.md5));
        o.insert("lu", double(e.lastUsedMs));
        sorted.insert(QString::fromStdString(path), o.toVariantMap());
    }
    return QJsonDocument(QJsonObject::fromVariantMap(sorted)).toJson(QJsonDocument::Compact);
}

} // namespace aurel::test
