#include "core/cache/FailureList.h"

#include "core/cache/FileStamp.h"
#include "core/config/DataFolder.h"
#include "core/files/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace aurel {

std::string failureKey(const std::string& stamp)
{
    return stamp.empty() ? std::string("0|0") : stamp;
}

FailureList::FailureList() : FailureList(defaultFilePath()) {}

FailureList::FailureList(QString file) : file_(std::move(file)) {}

QString FailureList::defaultFilePath()
{
    return dataFilePath(QStringLiteral("detect_failed.json"));
}

void FailureList::ensureLoaded()
{
    // Every caller waits until the first one has read the file (see MeasurementCache).
    std::call_once(loaded_, [this] { load(); });
}

void FailureList::load()
{
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject root = doc.object();
    std::lock_guard lock(mutex_);
    for (auto it = root.begin(); it != root.end(); ++it)
        failed_[it.key().toStdString()] = it.value().toString().toStdString();
}

void FailureList::markFailed(const std::string& path)
{
    if (path.empty())
        return;
    ensureLoaded();
    const std::string key = failureKey(fileSizeMtime(path));
    {
        std::lock_guard lock(mutex_);
        failed_[path] = key;
    }
    const long long now = nowMs();
    if (now - lastSaveMs_.load() > kSaveThrottleMs) {
        lastSaveMs_ = now;
        save();
    }
}

void FailureList::save()
{
    ensureLoaded(); // a list that never read its file would write an empty one over it
    std::lock_guard writing(writeMutex_); // an older snapshot never replaces a newer one
    QVariantMap sorted; // see MeasurementCache::save
    {
        std::lock_guard lock(mutex_);
        for (const auto& [path, key] : failed_)
            sorted.insert(QString::fromStdString(path), QString::fromStdString(key));
    }
    const QJsonObject root = QJsonObject::fromVariantMap(sorted);
    // Replaced in one step: a crash or a full disk during the write leaves the previous
    // file whole instead of an empty or cut one.
    QDir().mkpath(QFileInfo(file_).absolutePath());
    replaceFile(file_, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

bool FailureList::failedWith(const std::string& path, const std::string& key)
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    const auto it = failed_.find(path);
    return it != failed_.end() && it->second == key;
}

size_t FailureList::size() const
{
    std::lock_guard lock(mutex_);
    return failed_.size();
}

} // namespace aurel
