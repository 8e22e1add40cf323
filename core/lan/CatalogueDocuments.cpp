/*
 * Builds the JSON by which a phone browses the computer, and fills the server state it is built
 * from. syncShareCatalog stores the file list and the playlists in LanServer; the two builders
 * read them back when handleClient routes a request here. The phone asks for files by the listed
 * names, so names that fail isAudioName are dropped: handleClient would answer them with 404.
 */
#include "core/lan/CatalogueDocuments.h"

#include "core/cache/MeasurementCache.h"
#include "core/lan/CataloguePitches.h"
#include "core/lan/LanHttp.h"
#include "core/lan/LanServer.h"
#include "core/lan/ShareFolder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace aurel {

QByteArray buildFileListJson(const LanServer& server)
{
    // Holding this pointer keeps one snapshot for the whole build, even if setPlaylistFiles swaps
    // in another meanwhile.
    const std::shared_ptr<const OfferedFiles> offered = server.offeredFiles();
    const QString folder = server.sharedFolder();

    QStringList names = offered->names();
    names.removeIf([](const QString& name) { return !isAudioName(name); });
    for (const QString& name : listSharedAudio(folder))
        if (!offered->contains(name))
            names.append(name);
    names.sort(Qt::CaseInsensitive);

    QJsonObject root;
    root.insert("files", QJsonArray::fromStringList(names));

    QJsonArray listNames;
    for (const auto& list : server.lists())
        listNames.append(list.first);
    if (!listNames.isEmpty())
        root.insert("lists", listNames);

    const CataloguePitches known(MeasurementCache::defaultCacheFilePath());
    QJsonObject pitches;
    for (const QString& name : names) {
        const QString offeredPath = offered->pathOf(name);
        // The offered path goes first, as in lookUpFile, so the pitch matches the file a request
        // would get; other names are relative to the shared folder.
        const QString path = !offeredPath.isEmpty() ? offeredPath : folder + '/' + name;
        const std::optional<CataloguePitch> pitch = known.find(path);
        if (!pitch)
            continue;
        QJsonObject value;
        value.insert("hz", pitch->hz);
        // A confirmed measurement counts even at confidence 0; then only "hz" is sent.
        if (pitch->conf > 0)
            value.insert("conf", pitch->conf);
        pitches.insert(name, value);
    }
    if (!pitches.isEmpty())
        root.insert("pitches", pitches);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray buildListsJson(const LanServer& server)
{
    QJsonArray lists;
    for (const auto& [name, paths] : server.lists()) {
        QJsonArray files;
        for (const QString& path : paths) {
            const QString fileName = QFileInfo(path).fileName();
            if (!fileName.isEmpty() && isAudioName(fileName))
                files.append(fileName);
        }
        QJsonObject list;
        list.insert("files", files);
        list.insert("name", name);
        lists.append(list);
    }
    QJsonObject root;
    root.insert("lists", lists);
    root.insert("ok", true);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void syncShareCatalog(LanServer& server, const QStringList& libraryFiles, const QList<plist::UserList>& userLists)
{
    QStringList files = libraryFiles;
    QSet<QString> seen(libraryFiles.begin(), libraryFiles.end());
    LanLists lists;
    for (const plist::UserList& list : userLists) {
        QStringList existing;
        for (const QString& song : list.songs) {
            if (!QFileInfo::exists(song))
                continue;
            existing.append(song);
            // With library a, b and playlists (b, c) and (c, d), all existing, `files` becomes a,
            // b, c, d.
            if (!seen.contains(song)) {
                seen.insert(song);
                files.append(song);
            }
        }
        // A playlist whose songs are all gone is still added, so its name stays listed.
        lists.append({list.name, existing});
    }
    server.setPlaylistFiles(files);
    server.setLists(lists);
}

} // namespace aurel
