#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QWidget;

namespace aurel {

namespace plist {
class Store;
}

// What the song menus of the library panel and of the play-queue list share about the
// user playlists: the "➕ 添加到歌单" submenu, the prompt that makes a new playlist for
// songs, and the question before a playlist is deleted. GUI thread only.

// Adds the submenu "➕ 添加到歌单" for `songs` to `menu`: one checkable entry
// "name (count)" per playlist of the store, in store order, checked when the playlist
// holds every one of the songs (always for no songs); the disabled entry
// "（还没有歌单，先新建一个）" when there is none; then a separator and
// "＋ 新建歌单并加入…". Choosing a playlist calls `addTo` with its identifier, checked
// or not; the last entry calls `addToNew`. Both run inside the menu's event loop, and
// they receive the playlist's identifier, never the playlist: the store may have
// changed by the time an entry is chosen.
void addUserListSubmenu(QMenu* menu, const plist::Store& store, const QStringList& songs,
                        std::function<void(const QString& listId)> addTo, std::function<void()> addToNew);

// Asks over `parent` (style::askText: "新建歌单", "歌单名称：", "我的歌单") for the name
// of a new playlist, creates it (the store trims the name and makes it unique) and adds
// `songs` to it. Returns the new playlist's identifier; empty when the prompt was
// cancelled, the name was blank or nothing was created. `typedName`, when given,
// receives the name as typed. Runs a nested event loop.
QString createUserListFor(QWidget* parent, plist::Store& store, const QStringList& songs,
                          QString* typedName = nullptr);

// The question before the playlist named `name` is deleted: "确定删除「name」？…".
QString deleteUserListQuestion(const QString& name);

} // namespace aurel
