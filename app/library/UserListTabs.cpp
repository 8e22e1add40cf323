#include "app/library/UserListTabs.h"

#include "app/library/UserListMenu.h"
#include "app/shell/DarkDialogs.h"
#include "app/shell/Theme.h"
#include "core/playlists/Store.h"
#include "core/text/Utf8Text.h"

#include <QCursor>
#include <QMenu>
#include <QSignalBlocker>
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

UserListTabs::UserListTabs(plist::Store& playlists, QWidget* panel)
    : QTabBar(panel)
    , panel(panel)
    , playlists(playlists)
{
    setObjectName(QStringLiteral("listTabs"));
    setExpanding(false);
    setDrawBase(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideRight);
    setStyleSheet(QLatin1String(theme::kLibraryListTabs));

    connect(this, &QTabBar::currentChanged, this, &UserListTabs::onCurrentChanged);
    connect(this, &QTabBar::tabBarClicked, this, &UserListTabs::onTabClicked);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTabBar::customContextMenuRequested, this, &UserListTabs::showTabMenu);
}

void UserListTabs::showList(const QString& id)
{
    shownId = id;
    selectShownTab();
}

void UserListTabs::rebuild()
{
    {
        // Rebuilding moves the current tab about: no view change may follow from it.
        // (The blocker quiets this object's own signals too: it ends before the one that
        // announces the rebuild.)
        const QSignalBlocker quiet(this);
        while (count() > 0)
            removeTab(count() - 1);

        const int library = addTab(utf8("曲库"));
        setTabData(library, QString());
        updateLibraryTip();
        int shown = -1;
        for (const plist::UserList& list : playlists.lists) {
            const int tab = addTab(tabTextFor(list.name));
            setTabData(tab, list.id);
            // One arg call: the name is user text, not a format.
            setTabToolTip(tab, utf8("%1（%2 首）").arg(list.name, QString::number(list.songs.size())));
            if (shown < 0 && !shownId.isEmpty() && list.id == shownId)
                shown = tab;
        }
        const int add = addTab(utf8("＋"));
        setTabData(add, QString::fromLatin1(kNewListTab));
        setTabToolTip(add, utf8("新建歌单"));

        if (shown < 0) {
            shownId.clear();
            shown = library;
        }
        setCurrentIndex(shown);
    }
    emit userListsChanged();
}

void UserListTabs::setLibrarySongCount(int songs)
{
    librarySongs = songs;
    updateLibraryTip();
}

void UserListTabs::updateLibraryTip()
{
    setTabToolTip(0, utf8("全部曲库（%1 首）").arg(librarySongs));
}

int UserListTabs::shownTab() const
{
    for (int tab = 0; tab < count(); ++tab) {
        if (tabData(tab).toString() == shownId)
            return tab;
    }
    return 0;
}

void UserListTabs::selectShownTab()
{
    const QSignalBlocker quiet(this);
    setCurrentIndex(shownTab());
}

void UserListTabs::onCurrentChanged(int index)
{
    if (index < 0)
        return;
    const QString data = tabData(index).toString();
    if (data == QLatin1String(kNewListTab)) {
        // "＋" is a button, not a list: the tab of the list shown stays selected. (A
        // click on it has already opened the prompt, onTabClicked.)
        selectShownTab();
        return;
    }
    if (data.isEmpty())
        emit libraryChosen();
    else
        emit userListChosen(data);
}

void UserListTabs::onTabClicked(int index)
{
    if (index < 0 || tabData(index).toString() != QLatin1String(kNewListTab))
        return;
    selectShownTab();
    promptNewUserList({});
}

void UserListTabs::showTabMenu(const QPoint& position)
{
    const int tab = tabAt(position);
    if (tab < 0)
        return;
    const QString id = tabData(tab).toString();
    if (id.isEmpty() || id == QLatin1String(kNewListTab))
        return;

    QMenu menu(panel);
    menu.setStyleSheet(QLatin1String(theme::kMenu));
    QAction* rename = menu.addAction(utf8("✏ 重命名歌单"));
    QAction* remove = menu.addAction(utf8("🗑 删除歌单"));
    QAction* chosen = menu.exec(mapToGlobal(position));
    if (chosen == rename)
        askRename(id);
    else if (chosen == remove)
        askDelete(id);
}

void UserListTabs::askRename(const QString& id)
{
    const plist::UserList* list = playlists.find(id);
    const QString current = list ? list->name : QString();
    bool ok = false;
    // The prompt is the panel's child: when it reports acceptance, the panel and its
    // tabs still live.
    const QString name = style::askText(panel, utf8("重命名歌单"), utf8("歌单名称："), current, &ok);
    if (!ok || name.trimmed().isEmpty())
        return;
    // By identifier: a playlist deleted while the prompt was open is not renamed, and no
    // other one is renamed in its place.
    playlists.rename(id, name);
    rebuild();
    // A renamed playlist that is shown is searched under its new name.
    if (id == shownId)
        emit shownListRenamed();
}

void UserListTabs::askDelete(const QString& id)
{
    const plist::UserList* list = playlists.find(id);
    const QString name = list ? list->name : utf8("这个歌单");
    if (!style::confirm(panel, utf8("删除歌单"), deleteUserListQuestion(name), utf8("删除"), utf8("不删")))
        return;
    // Whether it is shown is asked now, after the question.
    const bool wasShown = !shownId.isEmpty() && shownId == id;
    playlists.remove(id);
    if (wasShown) {
        // The library comes back with its own placeholder and hint: the playlist they
        // named is gone.
        emit libraryChosen();
        rebuild();
        return;
    }
    rebuild();
    emit rowsOutdated();
}

void UserListTabs::addToUserListMenu(QMenu* menu, const QStringList& paths)
{
    addUserListSubmenu(
        menu, playlists, paths, [this, paths](const QString& id) { addPathsToUserList(id, paths); },
        [this, paths] { promptNewUserList(paths); });
}

void UserListTabs::addPathsToUserList(const QString& id, const QStringList& paths)
{
    if (id.isEmpty() || paths.isEmpty())
        return;
    const int added = playlists.addSongs(id, paths);
    rebuild();
    const plist::UserList* list = playlists.find(id);
    if (!list)
        return; // deleted while the menu was open: nothing was added, and its tab is gone
    const QString text = added > 0 ? utf8("已加入「%1」%2 首").arg(list->name, QString::number(added))
                                   : utf8("这些歌已经在「%1」里了").arg(list->name);
    QToolTip::showText(QCursor::pos(), text, panel);
    if (id == shownId)
        emit rowsOutdated();
}

void UserListTabs::promptNewUserList(const QStringList& paths)
{
    const QString id = createUserListFor(panel, playlists, paths);
    if (id.isEmpty())
        return;
    shownId = id;
    rebuild();
    emit userListChosen(id);
}

} // namespace aurel
