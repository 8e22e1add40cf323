/*
 * Holds the playlists in memory and mirrors them to one JSON file. The constructor fills `lists`
 * through load(), which salvages what it can from a broken file and hands the original bytes to
 * `damaged_` before anything may overwrite them. Each edit then runs in one order: look the
 * playlist up, alter it, persist(), emit changed(). persist() and save() share write(), but only
 * persist() goes through the latch that decides whether a failure is announced.
 */
#include "core/playlists/Store.h"

#include "core/playlists/JsonSalvage.h"

#include "core/config/DataFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <utility>

namespace aurel::plist {

namespace {

constexpr int kFileVersion = 1;

} // namespace

QString Store::defaultFilePath()
{
    return dataFilePath(QStringLiteral("playlists.json"));
}

// load() emits no signal, since nothing can be connected yet; what it found wrong is read
// afterwards through damage().
Store::Store(QString file) : filePath(std::move(file))
{
    load();
}

const UserList* Store::find(const QString& id) const
{
    for (const UserList& list : lists) {
        if (list.id == id)
            return &list;
    }
    return nullptr;
}

// Points into `lists`, so an append or removal there can invalidate it; callers finish with it
// before they emit changed().
UserList* Store::findMutable(const QString& id)
{
    for (UserList& list : lists) {
        if (list.id == id)
            return &list;
    }
    return nullptr;
}

int Store::indexOf(const QString& id) const
{
    for (int i = 0; i < lists.size(); ++i) {
        if (lists[i].id == id)
            return i;
    }
    return -1;
}

bool Store::contains(const QString& id, const QString& path) const
{
    const UserList* list = find(id);
    return list && list->songs.contains(path);
}

QString Store::create(const QString& name)
{
    const QString base = name.trimmed();
    if (base.isEmpty())
        return {};
    // Exact comparison: "mix" does not clash with "Mix".
    auto taken = [this](const QString& candidate) {
        for (const UserList& list : lists) {
            if (list.name == candidate)
                return true;
        }
        return false;
    };
    QString candidate = base;
    // With "Mix" and "Mix (2)" present, n = 2 is taken and n = 3 gives "Mix (3)".
    for (int n = 2; taken(candidate); ++n)
        candidate = QStringLiteral("%1 (%2)").arg(base, QString::number(n)); // a "%2" in the name stays

    UserList list;
    list.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    list.name = candidate;
    lists.append(list);
    persist();
    emit changed();
    // Read from the local copy, so a receiver of changed() that alters `lists` cannot disturb it.
    return list.id;
}

bool Store::rename(const QString& id, const QString& newName)
{
    UserList* list = findMutable(id);
    if (!list)
        return false;
    const QString name = newName.trimmed();
    if (name.isEmpty())
        return false;
    list->name = name;
    persist();
    emit changed();
    return true;
}

bool Store::remove(const QString& id)
{
    const int at = indexOf(id);
    if (at < 0)
        return false;
    lists.removeAt(at);
    persist();
    emit changed();
    return true;
}

int Store::addSongs(const QString& id, const QStringList& paths)
{
    UserList* list = findMutable(id);
    if (!list || paths.isEmpty())
        return 0;
    int added = 0;
    for (const QString& path : paths) {
        // Looks at the growing list, so a path repeated within `paths` is found the second time:
        // "a", "a", " " added to an empty playlist gives 1.
        if (path.trimmed().isEmpty() || list->songs.contains(path))
            continue;
        list->songs.append(path);
        ++added;
    }
    if (added > 0) {
        persist();
        emit changed();
    }
    return added;
}

bool Store::removeSong(const QString& id, const QString& path)
{
    UserList* list = findMutable(id);
    if (!list || list->songs.removeAll(path) == 0)
        return false;
    persist();
    emit changed();
    return true;
}

void Store::load()
{
    // Cleared before the file is opened, so each early return leaves an empty store and no old
    // damage report.
    lists.clear();
    damage_.reset();
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.readAll();

    // Keeps the offset of this first parse for the loss text below; salvageJson() uses an error of
    // its own.
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    const bool parsed = error.error == QJsonParseError::NoError;
    if (!parsed)
        doc = salvageJson(content); // a file cut short keeps the playlists before the cut
    if (!doc.isObject()) {
        damaged_.hold(filePath, content, QStringLiteral("not a JSON object, no playlist read"));
        noteDamage();
        return;
    }
    const QJsonObject root = doc.object();
    const QJsonValue listsValue = root.value(QLatin1String("lists"));
    if (!listsValue.isArray())
        damaged_.hold(filePath, content, QStringLiteral("no \"lists\" array, no playlist read"));

    int droppedLists = 0;
    int droppedSongs = 0;
    // Empty when "lists" is no array, so the loop is skipped and the damage noted at the end.
    const QJsonArray array = listsValue.toArray();
    for (const QJsonValue& element : array) {
        // An element that is no object becomes an empty one, fails the identifier test and is
        // counted as dropped.
        const QJsonObject object = element.toObject();
        UserList list;
        list.id = object.value(QLatin1String("id")).toString();
        list.name = object.value(QLatin1String("name")).toString();
        if (list.id.isEmpty() || list.name.isEmpty()) {
            ++droppedLists;
            continue;
        }
        // Made anew for each playlist: one song may stand in several playlists, but once in each.
        QSet<QString> seen;
        const QJsonArray songs = object.value(QLatin1String("songs")).toArray();
        for (const QJsonValue& song : songs) {
            const QString path = song.toString();
            if (path.isEmpty()) {
                ++droppedSongs;
                continue;
            }
            // A repeat loses nothing when it is dropped.
            if (seen.contains(path))
                continue;
            seen.insert(path);
            list.songs.append(path);
        }
        lists.append(list);
    }
    QStringList lost;
    if (droppedLists > 0)
        lost.append(QStringLiteral("%1 playlists without identifier or name").arg(droppedLists));
    if (droppedSongs > 0)
        lost.append(QStringLiteral("%1 song entries that are not text").arg(droppedSongs));
    if (!parsed)
        lost.prepend(QStringLiteral("everything from byte %1 on (the file is cut or damaged there)").arg(error.offset));
    if (!lost.isEmpty())
        damaged_.hold(filePath, content, QStringLiteral("dropped ") + lost.join(QStringLiteral(" and ")));
    // Text that does not parse, or no lists at all: the file itself is damaged, and the
    // user is told. Parts of the wrong type are only kept (see DamagedCopy).
    if (!parsed || !listsValue.isArray())
        noteDamage();
}

// Call it after hold() and once `lists` is final, because the count reported is its size: 0 when
// no object could be read.
void Store::noteDamage()
{
    // Empty content holds nothing: nothing of the user's was in it.
    if (damaged_.holding())
        damage_ = damaged_.keepDamaged(int(lists.size()));
}

// A failure here shows only in the return value: the latch stays as it was and writeFailed is not
// emitted.
bool Store::save() const
{
    return write(nullptr);
}

void Store::persist()
{
    WriteFailure failure;
    if (write(&failure)) {
        latch_.succeeded();
        return;
    }
    if (latch_.failed(failure))
        emit writeFailed(failure.path, failure.reason);
}

// The second test sees the outcome of the retry, as persist() has updated the latch in between.
std::optional<WriteFailure> Store::writePending()
{
    if (latch_.pending())
        persist();
    if (latch_.pending())
        return latch_.lastFailure();
    return std::nullopt;
}

bool Store::write(WriteFailure* failure) const
{
    QJsonArray array;
    for (const UserList& list : lists) {
        QJsonObject object;
        object.insert(QLatin1String("id"), list.id);
        object.insert(QLatin1String("name"), list.name);
        object.insert(QLatin1String("songs"), QJsonArray::fromStringList(list.songs));
        array.append(object);
    }
    QJsonObject root;
    // QJsonObject keeps its keys sorted, so "lists" is written before "version", and "id" and
    // "name" before "songs"; a file cut among the songs still names their playlist.
    root.insert(QLatin1String("version"), kFileVersion);
    root.insert(QLatin1String("lists"), array);
    return damaged_.rewrite(filePath, QJsonDocument(root).toJson(QJsonDocument::Indented), failure);
}

} // namespace aurel::plist
