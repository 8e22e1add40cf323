#pragma once

#include <QString>
#include <QStringList>
#include <QTabBar>

class QMenu;
class QPoint;

namespace aurel {

namespace plist {
class Store;
}

// The tabs above the library panel's songs, which choose the list the panel shows: "曲库"
// (the whole library), one tab per user playlist in the store's order, and "＋", which
// asks for the name of a new playlist. A playlist's tab has a menu that renames or
// deletes it. The same playlists are offered by the "➕ 添加到歌单" submenu of the
// panel's song menu, which the tabs make, since adding songs changes the counts in
// their tool tips and may change the list shown.
//
// The tabs keep which list is shown (shownList) and tell the panel, through their
// signals, what it has to show or refresh; they read and change the playlists in
// plist::Store. Their menus, prompts and tool tips open over the panel (their parent),
// so that they take the panel's style and not the tab bar's own style sheet.
//
// GUI thread only. Every handler keeps a playlist's identifier across its menus and
// prompts, never a tab's position or the playlist itself, and finds the playlist again
// afterwards: it may have been renamed or deleted meanwhile.
class UserListTabs : public QTabBar {
    Q_OBJECT

public:
    // `panel`: the library panel, the parent of the tabs and of what they open;
    // `playlists`: the store they show and change, which outlives them.
    UserListTabs(plist::Store& playlists, QWidget* panel);

    // The identifier of the user playlist shown; empty while the library is shown.
    QString shownList() const { return shownId; }
    // Makes `id` (empty: the library) the list shown and its tab the current one,
    // without a choice signal. The library's tab when no tab names `id`.
    void showList(const QString& id);

    // Rebuilds the tabs from the store: "曲库", one per playlist in store order (its name,
    // its song count in the tool tip), "＋". The shown list's tab becomes current without
    // a choice signal; a shown playlist that the store no longer has is forgotten, and
    // the library is shown from then on (the panel's rows follow at their next
    // refresh). Emits userListsChanged once, also when nothing changed.
    void rebuild();
    // The number of songs in the library, for the library tab's tool tip.
    void setLibrarySongCount(int songs);

    // Adds the "➕ 添加到歌单" submenu for `paths` to a song menu.
    void addToUserListMenu(QMenu* menu, const QStringList& paths);
    // Adds the songs to the playlist (those it holds already are skipped) and says how
    // many in a tool tip at the mouse cursor. Nothing for an empty identifier or list.
    void addPathsToUserList(const QString& id, const QStringList& paths);
    // Asks for a name, creates the playlist with the songs and shows it.
    void promptNewUserList(const QStringList& paths);

signals:
    // The library is to be shown: its tab was chosen, or the playlist shown was deleted.
    void libraryChosen();
    // The tab of this playlist was chosen, or the playlist was just created.
    void userListChosen(const QString& id);
    // The playlist shown was renamed: the texts that name it follow.
    void shownListRenamed();
    // The panel's rows are to be rebuilt from the store: songs were added to the
    // playlist shown, or a playlist that is not shown was deleted.
    void rowsOutdated();
    // The tabs were rebuilt (see rebuild).
    void userListsChanged();

private:
    void onCurrentChanged(int index);
    void onTabClicked(int index);
    void showTabMenu(const QPoint& position);
    void askRename(const QString& id);
    void askDelete(const QString& id);
    // The position of the shown list's tab: the first tab naming shownId, else the
    // library's.
    int shownTab() const;
    void selectShownTab();
    void updateLibraryTip();

    // The panel, over which menus, prompts and tool tips open.
    QWidget* const panel;
    plist::Store& playlists;
    // The user playlist shown; empty: the library.
    QString shownId;
    int librarySongs = 0;
};

} // namespace aurel
