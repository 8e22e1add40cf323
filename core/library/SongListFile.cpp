#include "core/library/SongListFile.h"

#include "core/config/DataFolder.h"
#include "core/library/AudioFileNames.h"
#include "core/playlists/JsonSalvage.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <utility>

namespace aurel {

SongListFile::SongListFile(QString fileName) : fileName_(std::move(fileName)) {}

QString SongListFile::filePath() const
{
    return dataFilePath(fileName_);
}

bool SongListFile::exists() const
{
    return QFileInfo::exists(filePath());
}

QStringList SongListFile::loadStrings()
{
    return readStrings(nullptr);
}

QStringList SongListFile::readStrings(QByteArray* asRead)
{
    const QString path = filePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    if (asRead)
        *asRead = content;
    damage_.reset();
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    const bool parsed = error.error == QJsonParseError::NoError;
    if (!parsed)
        doc = salvageJson(content); // a file cut short keeps the songs before the cut
    if (!doc.isArray()) {
        damaged_.hold(path, content, QStringLiteral("not a JSON array, read as an empty list"));
        noteDamage(0);
        return {};
    }
    QStringList strings;
    int notText = 0;
    const QJsonArray array = doc.array();
    for (const QJsonValue& value : array) {
        if (value.isString())
            strings.append(value.toString());
        else
            ++notText;
    }
    if (!parsed)
        damaged_.hold(path, content,
                      QStringLiteral("damaged at byte %1, read the %2 entries before it").arg(error.offset).arg(strings.size()));
    else if (notText > 0)
        damaged_.hold(path, content, QStringLiteral("skipped %1 entries that are not text").arg(notText));
    if (!parsed)
        noteDamage(int(strings.size()));
    return strings;
}

void SongListFile::noteDamage(int recovered)
{
    // Empty content holds nothing: nothing of the user's was in it.
    if (damaged_.holding())
        damage_ = damaged_.keepDamaged(recovered);
}

QStringList SongListFile::loadSongs()
{
    QByteArray content;
    const QStringList strings = readStrings(&content);
    int lost = 0;
    QStringList songs = playable(strings, &lost);
    if (damage_)
        damage_->recovered = int(songs.size()); // what the user gets back
    // A song on a drive that is not mounted yet would be gone from the file at the next
    // write. An earlier hold (entries not text) already covers the same bytes.
    if (lost > 0 && !damaged_.holding())
        damaged_.hold(filePath(), content,
                      QStringLiteral("skipped %1 songs that are missing or not audio").arg(lost));
    return songs;
}

QStringList SongListFile::loadStoredSongs()
{
    QByteArray content;
    const QStringList strings = readStrings(&content);
    QStringList songs;
    QSet<QString> seen;
    seen.reserve(strings.size());
    int notAudio = 0;
    for (const QString& path : strings) {
        if (seen.contains(path))
            continue;
        if (path.isEmpty() || !isAudio(path)) {
            ++notAudio;
            continue;
        }
        seen.insert(path);
        songs.append(path);
    }
    if (damage_)
        damage_->recovered = int(songs.size());
    if (notAudio > 0 && !damaged_.holding())
        damaged_.hold(filePath(), content,
                      QStringLiteral("skipped %1 songs that are missing or not audio").arg(notAudio));
    return songs;
}

QStringList SongListFile::missingAmong(const QStringList& paths, std::stop_token stop)
{
    QStringList missing;
    for (const QString& path : paths) {
        if (stop.stop_requested())
            break;
        if (path.isEmpty() || !isAudio(path) || !QFileInfo::exists(path))
            missing.append(path);
    }
    return missing;
}

void SongListFile::keepBeforeDropping(int lost)
{
    if (lost <= 0 || damaged_.holding())
        return;
    // A song on a drive that is not mounted yet would be gone from the file at the next
    // write. The file may have been written since it was read: then it still holds the
    // songs (they were in memory), and its bytes now are what the user had.
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    damaged_.hold(filePath(), file.readAll(), QStringLiteral("skipped %1 songs that are missing or not audio").arg(lost));
}

bool SongListFile::save(const QStringList& paths, WriteFailure* failure)
{
    return damaged_.rewrite(filePath(), QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact),
                            failure);
}

QStringList SongListFile::playable(const QStringList& paths, int* lost)
{
    QStringList kept;
    QSet<QString> seen;
    int dropped = 0;
    for (const QString& path : paths) {
        if (seen.contains(path))
            continue;
        if (path.isEmpty() || !QFileInfo::exists(path) || !isAudio(path)) {
            ++dropped;
            continue;
        }
        seen.insert(path);
        kept.append(path);
    }
    if (lost)
        *lost = dropped;
    return kept;
}

} // namespace aurel
