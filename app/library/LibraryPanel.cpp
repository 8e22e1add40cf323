/*
 * Builds the library's widgets and keeps the stored lists, the rows shown and the listeners
 * outside in step. An edit usually goes to the store first, then to the rows or the queue label,
 * is saved, and ends in libraryChanged or queueChanged. Both signals also lead back here, where
 * they trim the failed-song list, and libraryChanged renews the song count of the tabs. Which list
 * is shown is held by listTabs, with an empty identifier for the library, and lookups by that
 * identifier allow for a playlist that no longer exists.
 */
#include "app/library/LibraryPanel.h"

#include "app/library/FailedSongBanner.h"
#include "app/library/LibraryAdder.h"
#include "app/library/LibrarySongList.h"
#include "app/library/LibrarySongView.h"
#include "app/library/SongExistenceCheck.h"
#include "app/library/UserListTabs.h"
#include "app/shell/DarkDialogs.h"
#include "app/shell/Theme.h"
#include "app/services/LibraryStores.h"
#include "core/library/PerSongSettings.h"
#include "core/playlists/Store.h"
#include "core/text/Utf8Text.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace aurel {

namespace {

// Rows are rebuilt this long after the last keystroke, so typing a word costs one
// rebuild of a large library instead of one per letter.
constexpr int kSearchDelayMs = 180;

const char* const kLibrarySearchHint = "🔍 搜索曲库（中文或拼音首字母，如 my）...";
const char* const kLibraryHint = "双击播放 · 拖入文件/文件夹 · 右键删除";
const char* const kUserListSearchHint = "🔍 搜索「%1」...";
const char* const kUserListHint = "双击播放整单 · 右键可加入其它歌单 / 从本歌单移除";
// The minus sign after the slash is U+2212 and the quotation marks are curly.
const char* const kQueueLabel = "🎵 播放队列：%1 首（只有 +/− 或“播放选中”会改变队列，重启记忆）";
// The parent owns the button, so callers keep only a plain pointer. The text may be any UTF-8, but
// object name and style pass through QLatin1String and must stay within Latin-1.
QPushButton* makeButton(const char* text, const char* objectName, const char* style, QWidget* parent)
{
    auto* button = new QPushButton(utf8(text), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setStyleSheet(QLatin1String(style));
    return button;
}

} // namespace

// Widgets are made first, then connected, and the stored lists are loaded last, because loading
// fills the rows, the label, the tabs and the banner. The stores are kept by reference and must
// outlive the panel.
LibraryPanel::LibraryPanel(LibraryStores& stores, QWidget* parent)
    : QWidget(parent)
    , files(stores.files)
    , failedSongList(stores.failedSongs)
    , playlists(stores.playlists)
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
    secondRow->addWidget(addToQueueButton, 1);
    secondRow->addWidget(playSelectedButton, 1);
    column->addLayout(secondRow);

    queueLabel = new QLabel(this);
    queueLabel->setObjectName(QStringLiteral("queueLabel"));
    queueLabel->setStyleSheet(QLatin1String(theme::kLibraryQueueLabel));
    column->addWidget(queueLabel);

    failedSongBanner = new FailedSongBanner(this);
    column->addWidget(failedSongBanner);

    listTabs = new UserListTabs(playlists, this);
    column->addWidget(listTabs);

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(utf8(kLibrarySearchHint));
    searchEdit->setStyleSheet(QLatin1String(theme::kLibrarySearch));
    column->addWidget(searchEdit);

    songs = new LibrarySongList(this);
    songList = new LibrarySongView(*songs, this);
    // The only stretch in the column: spare height goes to the song list, and the other widgets
    // keep their own.
    column->addWidget(songList, 1);

    hintLabel = new QLabel(utf8(kLibraryHint), this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setStyleSheet(QLatin1String(theme::kLibraryHint));
    column->addWidget(hintLabel);

    connect(addFilesButton, &QPushButton::clicked, this, &LibraryPanel::pickFiles);
    connect(addFolderButton, &QPushButton::clicked, this, &LibraryPanel::pickFolder);
    connect(selectAllButton, &QPushButton::clicked, this, &LibraryPanel::onSelectAll);
    connect(clearButton, &QPushButton::clicked, this, &LibraryPanel::onClearLibrary);
    connect(addToQueueButton, &QPushButton::clicked, this, &LibraryPanel::onAddToQueue);
    connect(playSelectedButton, &QPushButton::clicked, this, &LibraryPanel::onPlaySelected);
    connect(searchEdit, &QLineEdit::textChanged, this, &LibraryPanel::onSearchChanged);
    connect(songList, &LibrarySongView::addToQueueClicked, this, &LibraryPanel::addToQueue);
    connect(songList, &LibrarySongView::songDoubleClicked, this, &LibraryPanel::onSongDoubleClicked);
    // With this policy the view emits customContextMenuRequested instead of handling the right
    // click itself; without it showListMenu would not be called.
    songList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(songList, &QWidget::customContextMenuRequested, this, &LibraryPanel::showListMenu);
    // The banner's three requests leave as the panel's own signals. The panel shows the failed
    // songs but neither measures them nor decides how they play.
    connect(failedSongBanner, &FailedSongBanner::retryAllRequested, this, &LibraryPanel::failedSongsRetryRequested);
    connect(failedSongBanner, &FailedSongBanner::manualHzRequested, this,
            &LibraryPanel::failedSongManualHzRequested);
    connect(failedSongBanner, &FailedSongBanner::ignoreRequested, this, &LibraryPanel::failedSongIgnoreRequested);
    connect(listTabs, &UserListTabs::libraryChosen, this, &LibraryPanel::switchToLibrary);
    connect(listTabs, &UserListTabs::userListChosen, this, &LibraryPanel::switchToUserList);
    connect(listTabs, &UserListTabs::shownListRenamed, this, &LibraryPanel::showListTexts);
    connect(listTabs, &UserListTabs::rowsOutdated, this, &LibraryPanel::refreshFilter);
    connect(listTabs, &UserListTabs::userListsChanged, this, &LibraryPanel::userListsChanged);
    // The library tab's tool tip counts the library's songs.
    connect(this, &LibraryPanel::libraryChanged, this, &LibraryPanel::countLibraryForTabs);

    adder = new LibraryAdder(files, this);
    connect(adder, &LibraryAdder::songsAdded, this, &LibraryPanel::onSongsAdded);
    connect(adder, &LibraryAdder::filesAdded, this, &LibraryPanel::filesAdded);
    connect(adder, &LibraryAdder::statusNotice, this, &LibraryPanel::statusNotice);

    // Before load: moving old settings values to their files is a write too.
    files.setWriteFailureHandler([this](const WriteFailure& failure) {
        // Queued, so that a write refused during files.load() below is told only once the event
        // loop runs, when the panel is complete and its owner has had the chance to connect. The
        // failure is captured by value because the reference does not last that long. With the
        // panel as context, a call still pending when the panel goes is dropped.
        QMetaObject::invokeMethod(
            this, [this, failure] { emit listWriteFailed(failure.path, failure.reason); }, Qt::QueuedConnection);
    });
    // The rows' pitch tags arrive from the engine (setMeasurements): all of them once
    // when it first reads its cache, then each change.
    files.load();
    songs->setLibrary(files.library());
    updateQueueLabel();
    countLibraryForTabs();
    rebuildListTabs();

    failedSongList.load();
    // This needs files.load() to have run. Against a library and queue that are still empty, each
    // failed song that no playlist holds would be dropped from the list.
    keepFailedSongsTheUserHas();
    refreshFailedSongBanner();
    // Comes after the trim, so that a failure mark is set only for songs that stayed in the
    // failed-song list.
    loadSongMarks();
    // The lists are shown as stored; which of their songs still exist is looked at on a
    // thread of its own, and the rows follow when the look ends.
    existenceCheck = new SongExistenceCheck(this);
    connect(existenceCheck, &SongExistenceCheck::finished, this, &LibraryPanel::dropMissingSongs);
    existenceCheck->start(files.songsToCheck() + failedSongList.songs());
    // A song removed from the last list that held it leaves the failed-song list, from
    // whichever view it was removed.
    connect(this, &LibraryPanel::libraryChanged, this, &LibraryPanel::keepFailedSongsTheUserHas);
    // setQueueOrder emits no queueChanged, which does no harm here: a new order takes no song out
    // of the queue.
    connect(this, &LibraryPanel::queueChanged, this, &LibraryPanel::keepFailedSongsTheUserHas);
    connect(&playlists, &plist::Store::changed, this, &LibraryPanel::keepFailedSongsTheUserHas);
}

LibraryPanel::~LibraryPanel()
{
    // A walk still running stops and its thread ends before the panel it reports to
    // is taken apart.
    delete adder;
    adder = nullptr;
    // The look at the files reports to this panel as well, so it is ended while the panel's
    // members still exist.
    existenceCheck->stop();
    // The files outlive the panel: a later refusal has no panel to tell.
    files.setWriteFailureHandler({});
}

QStringList LibraryPanel::allFiles() const
{
    return files.library();
}

QStringList LibraryPanel::queue() const
{
    return files.queue();
}

QStringList LibraryPanel::selectedPaths() const
{
    return songList->selectedPaths();
}

QList<WriteFailure> LibraryPanel::writePendingLists()
{
    return files.writePending();
}

QList<ListDamage> LibraryPanel::listDamage() const
{
    return files.damage();
}

// ---- Adding songs ------------------------------------------------------------------

void LibraryPanel::addPaths(const QStringList& paths)
{
    adder->addPaths(paths);
}

void LibraryPanel::addPathsNotify(const QStringList& paths)
{
    adder->addPathsNotify(paths);
}

void LibraryPanel::addDroppedUrls(const QList<QUrl>& urls)
{
    adder->addDroppedUrls(urls);
}

bool LibraryPanel::scanning() const
{
    return adder->scanning();
}

bool LibraryPanel::checkingSongs() const
{
    return existenceCheck->running();
}

void LibraryPanel::dropMissingSongs(const QStringList& missing)
{
    if (missing.isEmpty())
        return;
    // Library, queue and failed songs are changed before the first signal goes out. libraryChanged
    // runs keepFailedSongsTheUserHas, which would otherwise still find the missing songs in one of
    // the lists.
    const LibraryFiles::Dropped dropped = files.dropMissing(missing);
    const qsizetype failedBefore = failedSongList.songs().size();
    failedSongList.dropMissing(missing);
    // The size tells whether a failed song went: 5 before and 4 after means the banner is
    // outdated, while 5 and 5 leaves it alone.
    if (failedSongList.songs().size() != failedBefore)
        refreshFailedSongBanner();
    // Library and queue are told apart: a missing song that only the queue held changes the label
    // and emits queueChanged, but leaves the library's rows and listeners in peace.
    if (!dropped.library.isEmpty()) {
        songs->removeFromLibrary(dropped.library);
        emit libraryChanged();
    }
    if (!dropped.queue.isEmpty()) {
        updateQueueLabel();
        emit queueChanged();
    }
}

void LibraryPanel::pickFiles()
{
    adder->pickFiles();
}

void LibraryPanel::pickFolder()
{
    adder->pickFolder();
}

void LibraryPanel::dragEnterEvent(QDragEnterEvent* event)
{
    // Without this acceptance Qt sends no drop event. URLs of any kind are let in here; the adder
    // skips those that are not local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void LibraryPanel::dropEvent(QDropEvent* event)
{
    addDroppedUrls(event->mimeData()->urls());
    event->acceptProposedAction();
}

void LibraryPanel::onSongsAdded(const QStringList& added)
{
    // The store holds the new songs already when this runs, so the old rows plus the added songs
    // should give its size: 100 rows and 3 added match a library of 103, and appending is enough.
    // Any other sum means the rows have fallen behind.
    if (songs->librarySize() + added.size() == files.library().size())
        songs->appendToLibrary(added);
    else
        songs->setLibrary(files.library()); // changed otherwise meanwhile: made anew
    // Only the adder's store change is done by now; writing it is the panel's part. The adder
    // emits filesAdded after songsAdded, so the rows exist before the songs are passed on for
    // measurement.
    files.saveLibrary();
    emit libraryChanged();
}

// ---- Rows and search -------------------------------------------------------------

QStringList LibraryPanel::shownSongs() const
{
    const QString shown = listTabs->shownList();
    if (shown.isEmpty())
        return files.library();
    const plist::UserList* list = playlists.find(shown);
    // A playlist that has gone shows as an empty list rather than as the library.
    return list ? list->songs : QStringList();
}

void LibraryPanel::refreshFilter()
{
    const QString shown = listTabs->shownList();
    if (shown.isEmpty()) {
        // The library's rows follow each change as it is made; a count that differs
        // means a change the rows did not hear of, and they are made anew.
        if (songs->librarySize() != files.library().size())
            songs->setLibrary(files.library());
        // Skipped when the library is already shown, so that a refresh without a change of list
        // does not switch the rows again.
        if (!songs->showsLibrary())
            songs->showLibrary();
    } else {
        // A playlist's songs are handed over at each refresh, since its rows do not follow single
        // changes as the library's do.
        songs->showUserList(shownSongs());
    }
    applySearch();
}

void LibraryPanel::applySearch()
{
    // A search keeps the view's position in the list as far as the rows allow.
    const int scroll = songList->verticalScrollBar()->value();
    songs->setSearch(searchEdit->text());
    songList->verticalScrollBar()->setValue(scroll);
}

void LibraryPanel::onSearchChanged(const QString& text)
{
    Q_UNUSED(text); // the timer's refresh reads the box as it is then
    if (!searchTimer) {
        searchTimer = new QTimer(this);
        searchTimer->setSingleShot(true);
        searchTimer->setInterval(kSearchDelayMs);
        connect(searchTimer, &QTimer::timeout, this, &LibraryPanel::applySearch);
    }
    // start() on a running timer begins the wait anew: letters typed at 0, 100 and 200 ms lead to
    // one search, at 380 ms.
    searchTimer->start();
}

void LibraryPanel::onSelectAll()
{
    songList->selectAll();
}

void LibraryPanel::onSongDoubleClicked(const QString& path)
{
    // In a playlist the whole list is requested, starting at the song clicked; in the library the
    // song alone is. A playlist that has gone, or that no longer holds the path, falls through to
    // the single song. indexOf finds the first occurrence, so a path held twice starts at the
    // earlier one.
    if (const QString shown = listTabs->shownList(); !shown.isEmpty()) {
        if (const plist::UserList* list = playlists.find(shown)) {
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

// ---- Shown list --------------------------------------------------------------------

void LibraryPanel::switchToLibrary()
{
    // The tabs must know the new list first, because showListTexts and refreshFilter both ask them
    // which one is shown.
    listTabs->showList(QString());
    // Clearing a box that held text starts the search timer through textChanged. refreshFilter
    // below shows the rows without that wait, and the timer merely applies the search again later.
    searchEdit->clear();
    showListTexts();
    refreshFilter();
}

void LibraryPanel::switchToUserList(const QString& id)
{
    // The identifier may belong to a list deleted since the tab was drawn; the library is shown
    // then, so the view never stays on a list that cannot be found.
    if (!playlists.find(id)) {
        switchToLibrary();
        return;
    }
    listTabs->showList(id);
    searchEdit->clear();
    showListTexts();
    refreshFilter();
}

void LibraryPanel::showListTexts()
{
    const QString shown = listTabs->shownList();
    // Runs after a rename too, so the name is read from the store each time rather than
    // remembered.
    const plist::UserList* list = shown.isEmpty() ? nullptr : playlists.find(shown);
    if (!list) {
        searchEdit->setPlaceholderText(utf8(kLibrarySearchHint));
        hintLabel->setText(utf8(kLibraryHint));
        return;
    }
    searchEdit->setPlaceholderText(utf8(kUserListSearchHint).arg(list->name));
    hintLabel->setText(utf8(kUserListHint));
}

void LibraryPanel::rebuildListTabs()
{
    listTabs->rebuild();
}

void LibraryPanel::followUserListChanges()
{
    listTabs->rebuild();
    // The library's rows do not depend on the playlists, so only a shown playlist has to be made
    // anew.
    if (!listTabs->shownList().isEmpty())
        refreshFilter();
}

void LibraryPanel::countLibraryForTabs()
{
    listTabs->setLibrarySongCount(int(files.library().size()));
}

// ---- Clearing and the song list's menu ---------------------------------------------

void LibraryPanel::clearLibraryRows()
{
    // The rows of a user playlist shown meanwhile stay: they are not the library's.
    songs->setLibrary({});
}

void LibraryPanel::onClearLibrary()
{
    // The button empties the whole library at one click: it asks first, as the menu does.
    askClearLibrary();
}

void LibraryPanel::showListMenu(const QPoint& position)
{
    // Everything the menu acts on is taken now, as paths and an identifier: while the
    // menu or a question is open the search timer may rebuild every row.
    const QString rowPath = songList->pathAt(position);
    const bool item = !rowPath.isEmpty();
    QStringList targets;
    // A right click on a selected row means the whole selection, one on any other row means that
    // row alone: with A and B selected, a click on C gives just C.
    if (item)
        targets = songList->isSelectedAt(position) ? selectedPaths() : QStringList{rowPath};
    const QString listId = listTabs->shownList();

    QMenu menu(this);
    menu.setStyleSheet(QLatin1String(theme::kMenu));
    QAction* removeFromList = nullptr;
    QAction* removeFromLibrary = nullptr;
    QAction* clearLibrary = nullptr;
    if (item) {
        listTabs->addToUserListMenu(&menu, targets);
        menu.addSeparator();
    }
    if (item && !listId.isEmpty()) {
        const plist::UserList* list = playlists.find(listId);
        // The substitute name keeps the menu entry readable if the list has gone.
        const QString name = list ? list->name : utf8("歌单");
        removeFromList = menu.addAction(utf8("➖ 从「%1」移除").arg(name));
    } else if (listId.isEmpty()) {
        if (item)
            removeFromLibrary = menu.addAction(utf8("🗑 从曲库移除"));
        clearLibrary = menu.addAction(utf8("🧹 清空曲库"));
    }
    // Only a click beside the rows of a playlist ends here. A row brings at least the separator,
    // and the library offers the clearing entry.
    if (menu.actions().isEmpty())
        return;

    // A scroll area reports the menu position in coordinates of its viewport, so the viewport has
    // to map it to the screen.
    QAction* chosen = menu.exec(songList->viewport()->mapToGlobal(position));
    if (!chosen)
        return;
    // chosen is not null here, so an entry that was not created, and is still null, cannot match.
    // An action from the add-to-playlist part matches none of the three branches.
    if (chosen == removeFromList) {
        for (const QString& path : targets)
            playlists.removeSong(listId, path);
        // One refresh after the loop covers all the songs removed.
        refreshFilter();
    } else if (chosen == removeFromLibrary) {
        // Removal from the library takes the clicked row alone, even within a larger selection,
        // and the question names that one file.
        askRemoveFromLibrary(rowPath);
    } else if (chosen == clearLibrary) {
        askClearLibrary();
    }
}

void LibraryPanel::askRemoveFromLibrary(const QString& path)
{
    const QString text = utf8("确定把「%1」从曲库移除？\n（只从列表删除，不会删除硬盘上的文件）")
                             .arg(QFileInfo(path).fileName());
    // No is the default button, so pressing Enter by reflex removes nothing.
    if (QMessageBox::question(this, utf8("从曲库移除"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!files.removeFromLibrary(path))
        return; // gone meanwhile (the library was cleared while the question was open)
    // The rows are found again by the path: they may have been rebuilt meanwhile.
    songs->removeFromLibrary(path);
    files.saveLibrary();
    emit libraryChanged();
}

void LibraryPanel::askClearLibrary()
{
    // The number is the one at the moment of asking. A folder walk may add songs while the
    // question is open, and a Yes clears those as well.
    const QString text = utf8("确定清空曲库中的 %1 首歌？\n（只清列表，不删硬盘文件；清空后要重新添加）")
                             .arg(files.library().size());
    if (QMessageBox::question(this, utf8("清空曲库"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    files.clearLibrary();
    clearLibraryRows();
    files.saveLibrary();
    // Receivers find the store, the rows and the saved file already empty. Through this signal the
    // tab's count drops to 0, and failed songs held by neither the queue nor a playlist leave
    // their list.
    emit libraryChanged();
}

// ---- The play queue ----------------------------------------------------------------

void LibraryPanel::updateQueueLabel()
{
    queueLabel->setText(utf8(kQueueLabel).arg(files.queue().size()));
}

// The common end of a queue edit. Most callers come here only when the store reports a change, so
// adding a song that is already queued neither writes the file nor emits a signal.
void LibraryPanel::queueEdited()
{
    files.saveQueue();
    updateQueueLabel();
    emit queueChanged();
}

void LibraryPanel::addToQueue(const QString& path)
{
    if (files.addToQueue(path))
        queueEdited();
}

void LibraryPanel::onAddToQueue()
{
    const QStringList selected = selectedPaths();
    bool appended = false;
    // addToQueue stands to the left of ||, so it runs for each song; the other way round, the
    // short circuit would stop adding after the first success. Three songs added still cost one
    // save and one queueChanged.
    for (const QString& path : selected)
        appended = files.addToQueue(path) || appended;
    if (appended)
        queueEdited();
}

void LibraryPanel::onPlaySelected()
{
    const QStringList selected = selectedPaths();
    if (selected.isEmpty())
        return;
    files.replaceQueue(selected);
    // Read back before queueEdited emits, so the play request carries the queue as it was made
    // here, even if a receiver of queueChanged edits it. The queue is saved and announced before
    // playing is asked for.
    const QStringList queued = files.queue();
    queueEdited();
    emit playSelectedRequested(queued);
}

void LibraryPanel::removeFromQueue(const QString& path)
{
    if (files.removeFromQueue(path))
        queueEdited();
}

void LibraryPanel::clearQueue()
{
    if (files.clearQueue())
        queueEdited();
}

void LibraryPanel::askClearQueue()
{
    const qsizetype queued = files.queue().size();
    if (queued == 0)
        return;
    // The queue is gone at one click and cannot be brought back: ask as the library's
    // "🧹 清空" does, with the cancel as the default answer.
    const QString text = utf8("确定清空播放队列中的 %1 首歌？\n（只清队列，曲库和硬盘上的文件都不动）").arg(queued);
    const int answer = style::ask(this, utf8("清空播放队列"), text,
                                  {{utf8("取消"), QMessageBox::RejectRole}, {utf8("清空"), QMessageBox::AcceptRole}});
    // The answer is the position in the button list above: 0 is the cancel and 1 the clearing, so
    // reordering the buttons means changing this number. Any other value leaves the queue as it
    // is.
    if (answer != 1)
        return;
    clearQueue();
}

// Saves like queueEdited but emits no queueChanged: whoever sets an order gets no signal for it,
// and other listeners do not hear of it from here. A refused order changes nothing and is not
// saved.
void LibraryPanel::setQueueOrder(const QStringList& paths)
{
    if (!files.reorderQueue(paths))
        return;
    files.saveQueue();
    updateQueueLabel();
}

// ---- Pitch tags --------------------------------------------------------------------

void LibraryPanel::setMeasuredPitches(const QList<QPair<QString, double>>& pitches)
{
    songs->setMeasuredPitches(pitches);
}

void LibraryPanel::setMeasurements(const std::vector<MeasuredPitch>& changes)
{
    songs->setMeasurements(changes);
}

void LibraryPanel::refreshHzLabels()
{
    songs->refreshHzLabels();
}

void LibraryPanel::setSongMark(const QString& path, SongMark mark)
{
    songs->setSongMarks({{path, mark}});
}

void LibraryPanel::setManualHz(const QString& path, double hz)
{
    songs->setManualHz(path, hz);
}

void LibraryPanel::loadSongMarks()
{
    // All marks are gathered first and handed over in one call. A failed song whose measurement
    // the user chose to ignore is in the list twice, with Ignored as the later entry.
    QList<QPair<QString, SongMark>> marks;
    for (const QString& path : failedSongList.songs())
        marks.append({path, perSong::undecodable(path) ? SongMark::Undecodable : SongMark::Failed});
    // The user's choices come after the failures: they decide how the song plays.
    for (const QString& path : perSong::songsIgnoringMeasurement())
        marks.append({path, SongMark::Ignored});
    songs->setSongMarks(marks);
    const QHash<QString, double> references = perSong::userReferences();
    for (auto it = references.constBegin(); it != references.constEnd(); ++it)
        songs->setManualHz(it.key(), it.value());
}

// ---- Failed-song list --------------------------------------------------------------

QStringList LibraryPanel::failedSongs() const
{
    return failedSongList.songs();
}

void LibraryPanel::addFailedSong(const QString& path)
{
    // Adding a song that is listed already reports no change, and the banner is not built again.
    if (failedSongList.add(path))
        refreshFailedSongBanner();
}

void LibraryPanel::removeFailedSong(const QString& path)
{
    if (failedSongList.remove(path))
        refreshFailedSongBanner();
}

void LibraryPanel::refreshFailedSongBanner()
{
    failedSongBanner->showSongs(failedSongList.songs());
}

void LibraryPanel::keepFailedSongsTheUserHas()
{
    // This runs at each change of library, queue or playlists; with no failed songs, the sets
    // below need not be built.
    if (failedSongList.songs().isEmpty())
        return;
    QSet<QString> kept;
    // Kept in locals so that begin() and end() below belong to one and the same list.
    const QStringList library = files.library();
    const QStringList queued = files.queue();
    kept.reserve(library.size() + queued.size());
    kept.unite(QSet<QString>(library.begin(), library.end()));
    kept.unite(QSet<QString>(queued.begin(), queued.end()));
    for (const plist::UserList& list : playlists.lists)
        kept.unite(QSet<QString>(list.songs.begin(), list.songs.end()));
    // One list holding the song is enough: removed from the library but still queued, it stays a
    // failed song, and it leaves when the queue lets it go too.
    if (failedSongList.keepOnly([&kept](const QString& path) { return kept.contains(path); }))
        refreshFailedSongBanner();
}

} // namespace aurel
