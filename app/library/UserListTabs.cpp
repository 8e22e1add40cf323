// The library panel's user-playlist tabs and menus: the tab bar that chooses between
// the library and the playlists, renaming and deleting a playlist from its tab, the
// "➕ 添加到歌单" submenu of the song list and the prompt that creates a playlist.
// Members of PlaylistView; GUI thread only.

#include "app/library/PlaylistView.h"

#include "app/library/UserListMenu.h"
#include "app/shell/DarkDialogs.h"
#include "app/shell/Theme.h"
#include "core/playlists/Store.h"
#include "core/text/Utf8Text.h"

#include <QCursor>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolTip>

namespace aurel {

namespace {

// The tab data of the "＋" tab; the library's tab has none, a playlist's tab its
// identifier (a UUID, so never this word).
const char* const kNewListTab = "new";

// A tab bar reads "&" as the mark of a shortcut letter; a playlist named "R&B" keeps
// its "&".
QString tabTextFor(const QString& name)
{
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void PlaylistView::connectListTabs()
{
    connect(listTabs, &QTabBar::currentChanged, this, &PlaylistView::onListTabChanged);
    connect(listTabs, &QTabBar::tabBarClicked, this, &PlaylistView::onListTabClicked);
    listTabs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(listTabs, &QTabBar::customContextMenuRequested, this, &PlaylistView::showListTabMenu);
    // The library tab's tool tip counts the library's songs.
    connect(this, &PlaylistView::libraryChanged, this, &PlaylistView::updateLibraryTabTip);
    rebuildListTabs();
}

void PlaylistView::rebuildListTabs()
{
    // Rebuilding moves the current tab about: no view change may follow from it.
    const QSignalBlocker quiet(listTabs);
    while (listTabs->count() > 0)
        listTabs->removeTab(listTabs->count() - 1);

    const int library = listTabs->addTab(utf8("曲库"));
    listTabs->setTabData(library, QString());
    updateLibraryTabTip();
    int shown = -1;
    for (const plist::UserList& list : plist::Store::instance().lists) {
        const int tab = listTabs->addTab(tabTextFor(list.name));
        listTabs->setTabData(tab, list.id);
        // One arg call: the name is user text, not a format.
        listTabs->setTabToolTip(tab, utf8("%1（%2 首）").arg(list.name, QString::number(list.songs.size())));
        if (shown < 0 && !activeListId.isEmpty() && list.id == activeListId)
            shown = tab;
    }
    const int add = listTabs->addTab(utf8("＋"));
    listTabs->setTabData(add, QString::fromLatin1(kNewListTab));
    listTabs->setTabToolTip(add, utf8("新建歌单"));

    if (shown < 0) {
        activeListId.clear();
        shown = library;
    }
    listTabs->setCurrentIndex(shown);
    emit userListsChanged();
}

void PlaylistView::updateLibraryTabTip()
{
    listTabs->setTabToolTip(0, utf8("全部曲库（%1 首）").arg(files.library().size()));
}

int PlaylistView::shownListTab() const
{
    for (int tab = 0; tab < listTabs->count(); ++tab) {
        if (listTabs->tabData(tab).toString() == activeListId)
            return tab;
    }
    return 0;
}

void PlaylistView::selectShownListTab()
{
    const QSignalBlocker quiet(listTabs);
    listTabs->setCurrentIndex(shownListTab());
}

void PlaylistView::followUserListChanges()
{
    rebuildListTabs();
    if (!activeListId.isEmpty())
        refreshFilter();
}

void PlaylistView::onListTabChanged(int index)
{
    if (index < 0)
        return;
    const QString data = listTabs->tabData(index).toString();
    if (data == QLatin1String(kNewListTab)) {
        // "＋" is a button, not a list: the tab of the list shown stays selected. (A
        // click on it has already opened the prompt, onListTabClicked.)
        selectShownListTab();
        return;
    }
    if (data.isEmpty())
        switchToLibrary();
    else
        switchToUserList(data);
}

void PlaylistView::onListTabClicked(int index)
{
    if (index < 0 || listTabs->tabData(index).toString() != QLatin1String(kNewListTab))
        return;
    selectShownListTab();
    promptNewUserList({});
}

void PlaylistView::showListTabMenu(const QPoint& position)
{
    const int tab = listTabs->tabAt(position);
    if (tab < 0)
        return;
    const QString id = listTabs->tabData(tab).toString();
    if (id.isEmpty() || id == QLatin1String(kNewListTab))
        return;

    QMenu menu(this);
    menu.setStyleSheet(QLatin1String(theme::kMenu));
    QAction* rename = menu.addAction(utf8("✏ 重命名歌单"));
    QAction* remove = menu.addAction(utf8("🗑 删除歌单"));
    QAction* chosen = menu.exec(listTabs->mapToGlobal(position));
    if (chosen == rename)
        askRenameUserList(id);
    else if (chosen == remove)
        askDeleteUserList(id);
}

void PlaylistView::askRenameUserList(const QString& id)
{
    const plist::UserList* list = plist::Store::instance().find(id);
    const QString current = list ? list->name : QString();
    bool ok = false;
    // The prompt is the panel's child: when it reports acceptance, the panel still lives.
    const QString name = style::askText(this, utf8("重命名歌单"), utf8("歌单名称："), current, &ok);
    if (!ok || name.trimmed().isEmpty())
        return;
    // By identifier: a playlist deleted while the prompt was open is not renamed, and no
    // other one is renamed in its place.
    plist::Store::instance().rename(id, name);
    rebuildListTabs();
    // A renamed playlist that is shown is searched under its new name.
    if (id == activeListId)
        showListTexts();
}

void PlaylistView::askDeleteUserList(const QString& id)
{
    const plist::UserList* list = plist::Store::instance().find(id);
    const QString name = list ? list->name : utf8("这个歌单");
    if (!style::confirm(this, utf8("删除歌单"), deleteUserListQuestion(name), utf8("删除"), utf8("不删")))
        return;
    // Whether it is shown is asked now, after the question.
    const bool wasShown = !activeListId.isEmpty() && activeListId == id;
    plist::Store::instance().remove(id);
    if (wasShown) {
        // The library comes back with its own placeholder and hint: the playlist they
        // named is gone.
        switchToLibrary();
        rebuildListTabs();
        return;
    }
    rebuildListTabs();
    refreshFilter();
}

void PlaylistView::showAddToUserListMenu(QMenu* menu, const QStringList& paths)
{
    addUserListSubmenu(
        menu, paths, [this, paths](const QString& id) { addPathsToUserList(id, paths); },
        [this, paths] { promptNewUserList(paths); });
}

void PlaylistView::addPathsToUserList(const QString& id, const QStringList& paths)
{
    if (id.isEmpty() || paths.isEmpty())
        return;
    plist::Store& store = plist::Store::instance();
    const int added = store.addSongs(id, paths);
    rebuildListTabs();
    const plist::UserList* list = store.find(id);
    if (!list)
        return; // deleted while the menu was open: nothing was added, and its tab is gone
    const QString text = added > 0 ? utf8("已加入「%1」%2 首").arg(list->name, QString::number(added))
                                   : utf8("这些歌已经在「%1」里了").arg(list->name);
    QToolTip::showText(QCursor::pos(), text, this);
    if (id == activeListId)
        refreshFilter();
}

void PlaylistView::promptNewUserList(const QStringList& paths)
{
    const QString id = createUserListFor(this, paths);
    if (id.isEmpty())
        return;
    activeListId = id;
    rebuildListTabs();
    switchToUserList(id);
}

} // namespace aurel
