/*
 * Builds the library panel and turns clicks, drops, searches and menu choices into changes of the
 * library, the play queue and the failed-song list. activeListId decides what is shown:
 * shownSongs() reads it, and refreshFilter() rebuilds the rows from that list and the search text.
 * A row carries its song's path in Qt::UserRole, and handlers act on that path, since a rebuild
 * deletes the items. Edits of the library and queue change `files` in memory first, then save,
 * then emit a signal, so a receiver that reads the panel back sees the new state. Pitches arrive
 * through setMeasuredPitches() and are kept in pitchTags, from which each rebuild takes them
 * again.
 */
#include "app/library/PlaylistView.h"

#include "app/library/FailedSongBanner.h"
#include "app/library/LibraryItemDelegate.h"
#include "app/library/PinyinInitials.h"
#include "app/shell/Theme.h"
#include "core/playlists/Store.h"
#include "core/text/Utf8Text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace aurel {

namespace {

// Rows are rebuilt this long after the last keystroke, so typing a word costs one
// rebuild of a large library instead of one per letter.
constexpr int kSearchDelayMs = 180;
// Item role of the row's pitch in Hz, beside the path in Qt::UserRole. refreshFilter() fills it
// for new rows and refreshHzLabels() keeps it current.
constexpr int kPitchRole = Qt::UserRole + 2;
// A row's pitch changing by no more than this is not written, so unchanged rows are
// not touched.
constexpr double kPitchEpsilon = 0.001;

const char* const kLibrarySearchHint = "🔍 搜索曲库（中文或拼音首字母，如 my）...";
const char* const kLibraryHint = "双击播放 · 拖入文件/文件夹 · 右键删除";
// %1 is the playlist's name, put in by showListTexts().
const char* const kUserListSearchHint = "🔍 搜索「%1」...";
const char* const kUserListHint = "双击播放整单 · 右键可加入其它歌单 / 从本歌单移除";
// The minus sign after the slash is U+2212 and the quotation marks are curly.
const char* const kQueueLabel = "🎵 播放队列：%1 首（只有 +/− 或“播放选中”会改变队列，重启记忆）";
// The label holds Chinese text and emoji, so it goes through utf8(); the object name and style are
// read as Latin-1 and must stay plain ASCII. The parent owns the button.
QPushButton* makeButton(const char* text, const char* objectName, const char* style, QWidget* parent)
{
    auto* button = new QPushButton(utf8(text), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setStyleSheet(QLatin1String(style));
    return button;
}

// True for an empty text as well, which is why refreshFilter() tests for an empty query
// separately. "my" passes; "é" (U+00E9, above 0x7F) does not.
bool asciiOnly(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x7F; });
}

} // namespace

// The widgets come before the loading at the end: refreshFilter() reads the search box and fills
// the list, updateQueueLabel() writes the label, and refreshFailedSongBanner() needs the banner.
PlaylistView::PlaylistView(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* firstRow = new QHBoxLayout();
    auto* addFilesButton = makeButton("📁 添加文件", "addFilesButton", theme::kLibraryPrimaryButton, this);
    auto* addFolderButton = makeButton("📂 添加文件夹", "addFolderButton", theme::kLibraryPrimaryButton, this);
    auto* selectAllButton = makeButton("☑ 全选", "selectAllButton", theme::kLibrarySecondaryButton, this);
    auto* clearButton = makeButton("🧹 清空", "clearLibraryButton", theme::kLibrarySecondaryButton, this);
    for (QPushButton* button : {addFilesButton, addFolderButton, selectAllButton, clearButton})
        firstRow->addWidget(button, 0);
    column->addLayout(firstRow);

    auto* secondRow = new QHBoxLayout();
    auto* addToQueueButton = makeButton("➕ 加入播放列表", "addToQueueButton", theme::kLibraryQueueButton, this);
    auto* playSelectedButton = makeButton("▶ 播放选中", "playSelectedButton", theme::kLibraryPrimaryButton, this);
    // Equal stretch shares the row's width between the two buttons, unlike the first row, where a
    // stretch of 0 gives none of them priority.
    secondRow->addWidget(addToQueueButton, 1);
    secondRow->addWidget(playSelectedButton, 1);
    column->addLayout(secondRow);

    queueLabel = new QLabel(this);
    queueLabel->setObjectName(QStringLiteral("queueLabel"));
    queueLabel->setStyleSheet(QLatin1String(theme::kLibraryQueueLabel));
    column->addWidget(queueLabel);

    failedSongBanner = new FailedSongBanner(this);
    column->addWidget(failedSongBanner);

    listTabs = new QTabBar(this);
    listTabs->setObjectName(QStringLiteral("listTabs"));
    listTabs->setExpanding(false);
    listTabs->setDrawBase(false);
    listTabs->setUsesScrollButtons(true);
    listTabs->setElideMode(Qt::ElideRight);
    listTabs->setStyleSheet(QLatin1String(theme::kLibraryListTabs));
    column->addWidget(listTabs);

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(utf8(kLibrarySearchHint));
    searchEdit->setStyleSheet(QLatin1String(theme::kLibrarySearch));
    column->addWidget(searchEdit);

    listWidget = new QListWidget(this);
    listWidget->setObjectName(QStringLiteral("songList"));
    // Drops over the list are the panel's (dropEvent): the list itself takes none.
    listWidget->setAcceptDrops(false);
    listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view measures one row and uses its size for the rest, which keeps the layout of a large
    // library cheap. It holds only while the delegate gives every row the same height.
    listWidget->setUniformItemSizes(true);
    // A view does not take ownership of its delegate, so the list is passed as the parent.
    delegate = new LibraryItemDelegate(listWidget);
    delegate->addCallback = [this](const QString& path) { addToQueue(path); };
    listWidget->setItemDelegate(delegate);
    listWidget->setStyleSheet(QLatin1String(theme::kLibraryList));
    column->addWidget(listWidget, 1);

    hintLabel = new QLabel(utf8(kLibraryHint), this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setStyleSheet(QLatin1String(theme::kLibraryHint));
    column->addWidget(hintLabel);

    connect(addFilesButton, &QPushButton::clicked, this, &PlaylistView::pickFiles);
    connect(addFolderButton, &QPushButton::clicked, this, &PlaylistView::pickFolder);
    connect(selectAllButton, &QPushButton::clicked, this, &PlaylistView::onSelectAll);
    connect(clearButton, &QPushButton::clicked, this, &PlaylistView::onClearLibrary);
    connect(addToQueueButton, &QPushButton::clicked, this, &PlaylistView::onAddToQueue);
    connect(playSelectedButton, &QPushButton::clicked, this, &PlaylistView::onPlaySelected);
    connect(searchEdit, &QLineEdit::textChanged, this, &PlaylistView::onSearchChanged);
    connect(listWidget, &QListWidget::itemDoubleClicked, this, &PlaylistView::onItemDoubleClicked);
    // A double-click on a row's "＋" button is two clicks on the button, not a request to
    // play: the list's viewport is watched so that it never reaches itemDoubleClicked.
    listWidget->viewport()->installEventFilter(this);
    // Without this policy the list does not emit customContextMenuRequested, and showListMenu()
    // would not run.
    listWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(listWidget, &QListWidget::customContextMenuRequested, this, &PlaylistView::showListMenu);
    connect(failedSongBanner, &FailedSongBanner::retryAllRequested, this, &PlaylistView::failedSongsRetryRequested);
    connect(failedSongBanner, &FailedSongBanner::manualHzRequested, this,
            &PlaylistView::failedSongManualHzRequested);
    connect(failedSongBanner, &FailedSongBanner::ignoreRequested, this, &PlaylistView::failedSongIgnoreRequested);

    connectAdding();

    // Before load: moving old settings values to their files is a write too.
    files.setWriteFailureHandler([this](const WriteFailure& failure) {
        // Queued, so the signal leaves from the event loop and not from inside the write that
        // failed. A failure during load() below is thus announced after the constructor, when the
        // owner has had a chance to connect. With `this` as context, a pending call is dropped if
        // the panel is destroyed.
        QMetaObject::invokeMethod(
            this, [this, failure] { emit listWriteFailed(failure.path, failure.reason); }, Qt::QueuedConnection);
    });
    // The rows' pitch tags arrive from the engine (setMeasuredPitches): all of them once
    // when it first reads its cache, then each change.
    files.load();
    refreshFilter();
    updateQueueLabel();
    connectListTabs();

    failedSongList.load();
    refreshFailedSongBanner();
}

PlaylistView::~PlaylistView()
{
    // A walk still running stops and its thread ends before the panel it reports to
    // is taken apart.
    delete scan;
    scan = nullptr;
}

QStringList PlaylistView::allFiles() const
{
    return files.library();
}

QStringList PlaylistView::queue() const
{
    return files.queue();
}

QStringList PlaylistView::selectedPaths() const
{
    // Paths, not items, so the result outlives a rebuild of the rows. Songs hidden by the search
    // have no row and cannot be among them.
    QStringList paths;
    const QList<QListWidgetItem*> items = listWidget->selectedItems();
    for (const QListWidgetItem* item : items)
        paths.append(item->data(Qt::UserRole).toString());
    return paths;
}

// ---- Rows and search -------------------------------------------------------------

QStringList PlaylistView::shownSongs() const
{
    if (activeListId.isEmpty())
        return files.library();
    // An identifier the store no longer knows gives an empty list here, not the library; falling
    // back to the library is left to switchToUserList().
    const plist::UserList* list = plist::Store::instance().find(activeListId);
    return list ? list->songs : QStringList();
}

void PlaylistView::refreshFilter()
{
    // Read before clear(), as an empty list has nothing to scroll. The value is set again once the
    // rows are back, limited to the scroll bar's range at that moment. The selection is not
    // carried over.
    const int scroll = listWidget->verticalScrollBar()->value();
    // Keeps the emptied list from being painted during the rebuild. Every path from here must
    // reach setUpdatesEnabled(true) below, so an early return in between would leave the list
    // frozen.
    listWidget->setUpdatesEnabled(false);
    listWidget->clear();

    // Query and name are both lower-cased, so case does not matter: " My " becomes "my" and
    // matches "Army.mp3".
    const QString query = searchEdit->text().trimmed().toLower();
    // A query with a non-ASCII character is Chinese (or another script) typed as such:
    // only the name itself can match it.
    const bool keyQuery = !query.isEmpty() && asciiOnly(query);

    // Three parallel lists: index i is the same song in each, so they must be appended to
    // together, after the filter.
    QStringList names;
    QStringList paths;
    QList<double> hz;
    const QStringList source = shownSongs();
    for (const QString& path : source) {
        // The extension is part of the name, so a query of "mp3" finds every file that has it.
        const QString name = QFileInfo(path).fileName();
        // A song is skipped when there is a query and neither the name nor its initials contain
        // it. The initials are worked out last, for names that failed the plain match, because
        // that step is wasted on the others.
        if (!query.isEmpty() && !name.toLower().contains(query)
            && !(keyQuery && pinyinInitials(name).contains(query)))
            continue;
        names.append(name);
        paths.append(path);
        hz.append(pitchTags.tagFor(path));
    }

    const int first = listWidget->count();
    // Stays outside the signal blocker below: the view has to hear that rows were inserted, while
    // the role data written afterwards can go unannounced.
    listWidget->insertItems(first, names);
    {
        // One rebuild, not one model notice per role of every row.
        const QSignalBlocker quiet(listWidget->model());
        for (int i = 0; i < paths.size(); ++i) {
            QListWidgetItem* item = listWidget->item(first + i);
            item->setData(Qt::UserRole, paths[i]);
            item->setData(kPitchRole, hz[i]);
            item->setData(Qt::ToolTipRole, paths[i]);
        }
    }

    listWidget->verticalScrollBar()->setValue(scroll);
    listWidget->setUpdatesEnabled(true);
    // The blocked model sent no dataChanged for the roles, so the repaint is asked for here.
    listWidget->viewport()->update();
}

void PlaylistView::onSearchChanged(const QString& text)
{
    Q_UNUSED(text); // the timer's refresh reads the box as it is then
    if (!searchTimer) {
        searchTimer = new QTimer(this);
        searchTimer->setSingleShot(true);
        searchTimer->setInterval(kSearchDelayMs);
        connect(searchTimer, &QTimer::timeout, this, &PlaylistView::refreshFilter);
    }
    // start() on a running timer begins the wait again: keys at 0, 100 and 200 ms give one rebuild
    // at about 380 ms.
    searchTimer->start();
}

void PlaylistView::onSelectAll()
{
    // Selects the rows present, so with a search active it takes the matching songs and not the
    // whole list.
    listWidget->selectAll();
}

// In a user playlist the request carries the full list from the store, not the filtered rows: if a
// search leaves just the third song visible, double-clicking it sends every song with index 2.
// When the playlist is gone or no longer holds the song, it is played alone through songSelected.
// A song listed twice starts at its first occurrence.
void PlaylistView::onItemDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    if (!activeListId.isEmpty()) {
        if (const plist::UserList* list = plist::Store::instance().find(activeListId)) {
            const int at = int(list->songs.indexOf(path));
            if (at >= 0) {
                // A copy: the receiver may change the store.
                const QStringList songs = list->songs;
                emit userListPlayRequested(songs, at);
                return;
            }
        }
    }
    emit songSelected(path);
}

bool PlaylistView::eventFilter(QObject* watched, QEvent* event)
{
    // The type test makes the cast below valid. Presses and releases pass through, so the button
    // still gets its clicks; returning true swallows just the double-click.
    if (watched == listWidget->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = listWidget->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid()
            && LibraryItemDelegate::onAddButton(listWidget->visualRect(index), mouse->position()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Shown list --------------------------------------------------------------------

void PlaylistView::switchToLibrary()
{
    // Set before the calls below, because showListTexts() and shownSongs() read it to choose
    // between library and playlist.
    activeListId.clear();
    // Clearing a box that had text emits textChanged and starts the search timer as well; the
    // direct refreshFilter() below shows the new list without that delay.
    searchEdit->clear();
    showListTexts();
    selectShownListTab();
    refreshFilter();
}

void PlaylistView::switchToUserList(const QString& id)
{
    if (!plist::Store::instance().find(id)) {
        switchToLibrary();
        return;
    }
    activeListId = id;
    searchEdit->clear();
    showListTexts();
    selectShownListTab();
    refreshFilter();
}

void PlaylistView::showListTexts()
{
    // No playlist shown and a playlist the store no longer has are treated alike: both get the
    // library's texts.
    const plist::UserList* list = activeListId.isEmpty() ? nullptr : plist::Store::instance().find(activeListId);
    if (!list) {
        searchEdit->setPlaceholderText(utf8(kLibrarySearchHint));
        hintLabel->setText(utf8(kLibraryHint));
        return;
    }
    searchEdit->setPlaceholderText(utf8(kUserListSearchHint).arg(list->name));
    hintLabel->setText(utf8(kUserListHint));
}

// ---- Clearing and the song list's menu ---------------------------------------------

void PlaylistView::clearLibraryRows()
{
    // The rows of a user playlist shown meanwhile stay: they are not the library's.
    if (activeListId.isEmpty())
        listWidget->clear();
    else
        refreshFilter();
}

void PlaylistView::onClearLibrary()
{
    // The button empties the whole library at one click: it asks first, as the menu does.
    askClearLibrary();
}

void PlaylistView::showListMenu(const QPoint& position)
{
    // Everything the menu acts on is taken now, as paths and an identifier: while the
    // menu or a question is open the search timer may rebuild every row.
    const QListWidgetItem* item = listWidget->itemAt(position);
    QString rowPath;
    QStringList targets;
    if (item) {
        rowPath = item->data(Qt::UserRole).toString();
        // A right-click inside the selection acts on the whole selection, one outside it on the
        // clicked row alone.
        targets = item->isSelected() ? selectedPaths() : QStringList{rowPath};
    }
    const QString listId = activeListId;

    QMenu menu(this);
    menu.setStyleSheet(QLatin1String(theme::kMenu));
    QAction* removeFromList = nullptr;
    QAction* removeFromLibrary = nullptr;
    QAction* clearLibrary = nullptr;
    if (item) {
        showAddToUserListMenu(&menu, targets);
        menu.addSeparator();
    }
    if (item && !listId.isEmpty()) {
        const plist::UserList* list = plist::Store::instance().find(listId);
        const QString name = list ? list->name : utf8("歌单");
        removeFromList = menu.addAction(utf8("➖ 从「%1」移除").arg(name));
    } else if (listId.isEmpty()) {
        if (item)
            removeFromLibrary = menu.addAction(utf8("🗑 从曲库移除"));
        clearLibrary = menu.addAction(utf8("🧹 清空曲库"));
    }
    // Happens on the empty area below a user playlist's rows, where neither a song action nor a
    // library action applies.
    if (menu.actions().isEmpty())
        return;

    QAction* chosen = menu.exec(listWidget->viewport()->mapToGlobal(position));
    // Must precede the comparisons: actions this menu did not get are still null, so a dismissed
    // menu would otherwise match one of them and remove or clear something.
    if (!chosen)
        return;
    if (chosen == removeFromList) {
        for (const QString& path : targets)
            plist::Store::instance().removeSong(listId, path);
        refreshFilter();
    } else if (chosen == removeFromLibrary) {
        // Takes the clicked song alone, even when several are selected, whereas removal from a
        // playlist above takes every target.
        askRemoveFromLibrary(rowPath);
    } else if (chosen == clearLibrary) {
        askClearLibrary();
    }
}

void PlaylistView::askRemoveFromLibrary(const QString& path)
{
    const QString text = utf8("确定把「%1」从曲库移除？\n（只从列表删除，不会删除硬盘上的文件）")
                             .arg(QFileInfo(path).fileName());
    // No is the default button, so pressing Enter keeps the song; closing the box counts as No
    // too.
    if (QMessageBox::question(this, utf8("从曲库移除"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!files.removeFromLibrary(path))
        return; // gone meanwhile (the library was cleared while the question was open)
    // The row is found again by its path: the rows may have been rebuilt meanwhile.
    if (activeListId.isEmpty()) {
        // Runs from the last row up, so taking a row out does not shift those still to be visited.
        // takeItem() hands the item over, hence the delete.
        for (int row = listWidget->count() - 1; row >= 0; --row) {
            if (listWidget->item(row)->data(Qt::UserRole).toString() == path)
                delete listWidget->takeItem(row);
        }
    }
    files.saveLibrary();
    emit libraryChanged();
}

void PlaylistView::askClearLibrary()
{
    // The count is the one at the time of asking. On Yes, the library is cleared as it stands
    // then, including songs added while the question was open.
    const QString text = utf8("确定清空曲库中的 %1 首歌？\n（只清列表，不删硬盘文件；清空后要重新添加）")
                             .arg(files.library().size());
    if (QMessageBox::question(this, utf8("清空曲库"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    files.clearLibrary();
    clearLibraryRows();
    files.saveLibrary();
    emit libraryChanged();
}

// ---- The play queue ----------------------------------------------------------------

void PlaylistView::updateQueueLabel()
{
    queueLabel->setText(utf8(kQueueLabel).arg(files.queue().size()));
}

void PlaylistView::queueEdited()
{
    // Saved and relabelled before the signal, so a receiver of queueChanged finds file, label and
    // queue() in agreement.
    files.saveQueue();
    updateQueueLabel();
    emit queueChanged();
}

void PlaylistView::addToQueue(const QString& path)
{
    // A song the queue did not take causes no write and no signal.
    if (files.addToQueue(path))
        queueEdited();
}

void PlaylistView::onAddToQueue()
{
    const QStringList selected = selectedPaths();
    bool appended = false;
    // The call stands left of || so that it runs for every song; the other way round, the first
    // success would stop the rest from being added. The queue is then written and announced once
    // for the batch.
    for (const QString& path : selected)
        appended = files.addToQueue(path) || appended;
    if (appended)
        queueEdited();
}

void PlaylistView::onPlaySelected()
{
    const QStringList selected = selectedPaths();
    if (selected.isEmpty())
        return;
    files.replaceQueue(selected);
    // Copied before queueEdited(), whose receivers may change the queue again; playback gets the
    // queue as this click made it. queueChanged therefore arrives before playSelectedRequested.
    const QStringList queued = files.queue();
    queueEdited();
    emit playSelectedRequested(queued);
}

void PlaylistView::removeFromQueue(const QString& path)
{
    if (files.removeFromQueue(path))
        queueEdited();
}

void PlaylistView::clearQueue()
{
    if (files.clearQueue())
        queueEdited();
}

void PlaylistView::setQueueOrder(const QStringList& paths)
{
    if (!files.reorderQueue(paths))
        return;
    // Does the work of queueEdited() without its signal, which would send the order back to the
    // caller it came from.
    files.saveQueue();
    updateQueueLabel();
}

// ---- Pitch tags --------------------------------------------------------------------

void PlaylistView::setMeasuredPitches(const QList<QPair<QString, double>>& pitches)
{
    // Every pitch is stored before the rows are looked at. One file's pitch can also be the tag of
    // a same-named song elsewhere, so the pass below covers all rows and not just the paths given.
    for (const auto& [path, hz] : pitches)
        pitchTags.set(path, hz);
    refreshHzLabels();
}

void PlaylistView::refreshHzLabels()
{
    const int rows = listWidget->count();
    for (int row = 0; row < rows; ++row) {
        QListWidgetItem* item = listWidget->item(row);
        const QString path = item->data(Qt::UserRole).toString();
        if (path.isEmpty())
            continue;
        const double hz = pitchTags.tagFor(path);
        const QVariant current = item->data(kPitchRole);
        // Compared with the value last written, so small drifts add up until they show: a row at
        // 432.0 ignores 432.0005 but takes 432.002. Each setData() that changes a value notifies
        // the view, which this spares unchanged rows.
        if (!current.isValid() || std::abs(current.toDouble() - hz) > kPitchEpsilon)
            item->setData(kPitchRole, hz);
    }
    listWidget->viewport()->update();
}

// ---- Failed-song list --------------------------------------------------------------

QStringList PlaylistView::failedSongs() const
{
    return failedSongList.songs();
}

void PlaylistView::addFailedSong(const QString& path)
{
    // The banner is rebuilt only when the list reports a change, so listing a song again need not
    // touch it.
    if (failedSongList.add(path))
        refreshFailedSongBanner();
}

void PlaylistView::removeFailedSong(const QString& path)
{
    if (failedSongList.remove(path))
        refreshFailedSongBanner();
}

void PlaylistView::refreshFailedSongBanner()
{
    failedSongBanner->showSongs(failedSongList.songs());
}

} // namespace aurel
