/*
 * Builds the playlist submenu and runs the prompt that makes a new playlist. The submenu only
 * reads the store and reports a choice through the two callbacks; createUserListFor changes the
 * store itself. Neither refreshes a view, so the caller does that once the store has changed.
 */
#include "app/library/UserListMenu.h"

#include "app/shell/DarkDialogs.h"
#include "app/shell/Theme.h"
#include "core/playlists/Store.h"
#include "core/text/Utf8Text.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace aurel {

namespace {

bool holdsEvery(const plist::UserList& list, const QStringList& songs)
{
    // Each song is searched for in the playlist, for every playlist, whenever the submenu is
    // built. The search stops at the first song not held: with A and B given and only B held, the
    // entry stays unticked.
    return std::all_of(songs.begin(), songs.end(), [&list](const QString& song) { return list.songs.contains(song); });
}

} // namespace

void addUserListSubmenu(QMenu* menu, const plist::Store& store, const QStringList& songs,
                        std::function<void(const QString& listId)> addTo, std::function<void()> addToNew)
{
    QMenu* addMenu = menu->addMenu(utf8("➕ 添加到歌单"));
    addMenu->setStyleSheet(QLatin1String(theme::kMenu));
    if (store.lists.isEmpty()) {
        addMenu->addAction(utf8("（还没有歌单，先新建一个）"))->setEnabled(false);
    } else {
        for (const plist::UserList& list : store.lists) {
            // One arg call: a name such as "100%2" is user text, not a format.
            QAction* entry =
                addMenu->addAction(QStringLiteral("%1 (%2)").arg(list.name, QString::number(list.songs.size())));
            entry->setCheckable(true);
            entry->setChecked(holdsEvery(list, songs));
            // The identifier is copied into the handler because `list` refers into the store only
            // during this loop.
            QObject::connect(entry, &QAction::triggered, addMenu, [addTo, id = list.id] { addTo(id); });
        }
    }
    addMenu->addSeparator();
    QObject::connect(addMenu->addAction(utf8("＋ 新建歌单并加入…")), &QAction::triggered, addMenu,
                     [addToNew = std::move(addToNew)] { addToNew(); });
}

QString createUserListFor(QWidget* parent, plist::Store& store, const QStringList& songs, QString* typedName)
{
    bool ok = false;
    const QString name = style::askText(parent, utf8("新建歌单"), utf8("歌单名称："), utf8("我的歌单"), &ok);
    // Trimming serves the blank test alone: "  " ends here, while " Mix " reaches the store with
    // its spaces.
    if (!ok || name.trimmed().isEmpty())
        return {};
    const QString id = store.create(name);
    if (id.isEmpty())
        return {};
    // The result is not looked at: an empty `songs` still leaves a new playlist, whose identifier
    // is returned.
    store.addSongs(id, songs);
    if (typedName)
        *typedName = name;
    return id;
}

QString deleteUserListQuestion(const QString& name)
{
    return utf8("确定删除「%1」？歌单里的音乐会从歌单移出，不影响曲库文件。").arg(name);
}

} // namespace aurel
