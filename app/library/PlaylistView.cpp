#include "app/library/PlaylistView.h"

#include "app/library/AudioFileNames.h"
#include "app/library/LibraryItemDelegate.h"
#include "app/library/PinyinInitials.h"
#include "core/playlists/Store.h"
#include "platform/settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace aurel {

namespace {

// Rows are rebuilt this long after the last keystroke, so typing a word costs one
// rebuild of a large library instead of one per letter.
constexpr int kSearchDelayMs = 180;
constexpr int kPitchRole = Qt::UserRole + 2;
// A row's pitch changing by no more than this is not written, so unchanged rows are
// not touched.
constexpr double kPitchEpsilon = 0.001;

const char* const kPrimaryButtonStyle =
    "QPushButton{background:#7c4dff; color:#fff; border:none; border-radius:6px;padding:6px 8px; "
    "font-size:13px; font-weight:bold;}QPushButton:hover{background:#6a3df0;}";
const char* const kSecondaryButtonStyle =
    "QPushButton{background:#3d2b5e; color:#ddd; border:1px solid #5a468a; border-radius:6px;padding:6px 8px; "
    "font-size:13px;}QPushButton:hover{background:#4a3a6e; color:#fff;}";
const char* const kQueueButtonStyle =
    "QPushButton{background:#3d2b5e; color:#ffd76a; border:1px solid #5a468a; border-radius:6px;padding:6px 8px; "
    "font-size:13px;}QPushButton:hover{background:#4a3a6e; color:#fff;}";
const char* const kQueueLabelStyle =
    "color:#ffd76a; font-size:12px; background:#241543;border-radius:6px; padding:4px 10px;";
const char* const kHardLabelStyle =
    "color:#ffb347; font-size:12px; background:#3a1f12;border-radius:6px; padding:4px 10px;";
const char* const kListTabsStyle =
    "QTabBar::tab{background:#241543; color:#9e9e9e; padding:5px 14px; font-size:12px;"
    "border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px;}"
    "QTabBar::tab:selected{background:#5b3fa8; color:#fff; font-weight:bold;}"
    "QTabBar::tab:hover{background:#332456;}";
const char* const kSearchStyle =
    "QLineEdit{background:#2d1b4e; border:1px solid #4a386b; border-radius:6px;color:#ddd; padding:6px 10px; "
    "font-size:13px;}";
const char* const kListStyle =
    "QListWidget{background:#241543; border:none; color:#ddd; font-size:14px;}"
    "QListWidget::item{height:34px; padding-left:8px;}"
    "QListWidget::item:selected{background:#7c4dff; color:#fff;}"
    "QListWidget::item:hover{background:#332456;}";
const char* const kHintStyle = "color:#555; font-size:12px;";
// Every pop-up menu of the panel.
const char* const kMenuStyle =
    "QMenu{background:#241543; border:1px solid #4a386b; border-radius:8px; color:#ddd; padding:6px;}"
    "QMenu::item{padding:6px 18px; border-radius:6px; color:#ddd; font-size:13px;}"
    "QMenu::item:selected{background:#7c4dff; color:#fff;}"
    "QMenu::item:disabled{color:#8a7fa8;}"
    "QMenu::separator{height:1px; background:#4a386b; margin:6px 8px;}";

const char* const kLibrarySearchHint = "🔍 搜索曲库（中文或拼音首字母，如 my）...";
const char* const kLibraryHint = "双击播放 · 拖入文件/文件夹 · 右键删除";
const char* const kUserListSearchHint = "🔍 搜索「%1」...";
const char* const kUserListHint = "双击播放整单 · 右键可加入其它歌单 / 从本歌单移除";
// The minus sign after the slash is U+2212 and the quotation marks are curly.
const char* const kQueueLabel = "🎵 播放队列：%1 首（只有 +/− 或“播放选中”会改变队列，重启记忆）";
const char* const kHardBanner = "⚠️ 疑难曲目 %1 首（检测失败已收录，点击处理）";
const char* const kHardTipHead = "疑难曲目（检测失败，自动全力重测 1 次后仍失败 → 等待你处理）：\n";
const char* const kHardTipTail = "点击选择：全力重测 / 手动指定频率 / 忽略原样播放";
const char* const kHardSongsKey = "hardSongs";
const char* const kHardReasonPrefix = "hardReason_";
const char* const kHardTriedPrefix = "hardTried212_";
const char* const kFileFilter =
    "音频文件 (*.mp3 *.wav *.flac *.m4a *.m4b *.aac *.ogg *.oga *.opus *.wma *.ape *.wv *.tta *.aiff *.aif "
    "*.caf *.amr *.ac3 *.mp4 *.mka *.webm);;所有文件 (*.*)";

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

QPushButton* makeButton(const char* text, const char* objectName, const char* style, QWidget* parent)
{
    auto* button = new QPushButton(utf8(text), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setStyleSheet(QLatin1String(style));
    return button;
}

bool asciiOnly(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x7F; });
}

} // namespace

PlaylistView::PlaylistView(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* firstRow = new QHBoxLayout();
    auto* addFilesButton = makeButton("📁 添加文件", "addFilesButton", kPrimaryButtonStyle, this);
    auto* addFolderButton = makeButton("📂 添加文件夹", "addFolderButton", kPrimaryButtonStyle, this);
    auto* selectAllButton = makeButton("☑ 全选", "selectAllButton", kSecondaryButtonStyle, this);
    auto* clearButton = makeButton("🧹 清空", "clearLibraryButton", kSecondaryButtonStyle, this);
    for (QPushButton* button : {addFilesButton, addFolderButton, selectAllButton, clearButton})
        firstRow->addWidget(button, 0);
    column->addLayout(firstRow);

    auto* secondRow = new QHBoxLayout();
    auto* addToQueueButton = makeButton("➕ 加入播放列表", "addToQueueButton", kQueueButtonStyle, this);
    auto* playSelectedButton = makeButton("▶ 播放选中", "playSelectedButton", kPrimaryButtonStyle, this);
    secondRow->addWidget(addToQueueButton, 1);
    secondRow->addWidget(playSelectedButton, 1);
    column->addLayout(secondRow);

    queueLabel = new QLabel(this);
    queueLabel->setObjectName(QStringLiteral("queueLabel"));
    queueLabel->setStyleSheet(QLatin1String(kQueueLabelStyle));
    column->addWidget(queueLabel);

    hardLabel = new QLabel(this);
    hardLabel->setObjectName(QStringLiteral("hardLabel"));
    hardLabel->setStyleSheet(QLatin1String(kHardLabelStyle));
    hardLabel->setCursor(Qt::PointingHandCursor);
    hardLabel->setToolTip(utf8("点击对全部疑难曲目做全方位检测（多窗口扫描）"));
    hardLabel->hide();
    column->addWidget(hardLabel);

    listTabs = new QTabBar(this);
    listTabs->setObjectName(QStringLiteral("listTabs"));
    listTabs->setExpanding(false);
    listTabs->setDrawBase(false);
    listTabs->setUsesScrollButtons(true);
    listTabs->setElideMode(Qt::ElideRight);
    listTabs->setStyleSheet(QLatin1String(kListTabsStyle));
    column->addWidget(listTabs);

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(utf8(kLibrarySearchHint));
    searchEdit->setStyleSheet(QLatin1String(kSearchStyle));
    column->addWidget(searchEdit);

    listWidget = new QListWidget(this);
    listWidget->setObjectName(QStringLiteral("songList"));
    // Drops over the list are the panel's (dropEvent): the list itself takes none.
    listWidget->setAcceptDrops(false);
    listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listWidget->setUniformItemSizes(true);
    delegate = new LibraryItemDelegate(listWidget);
    delegate->addCallback = [this](const QString& path) { addToPlaylistOne(path); };
    listWidget->setItemDelegate(delegate);
    listWidget->setStyleSheet(QLatin1String(kListStyle));
    column->addWidget(listWidget, 1);

    hintLabel = new QLabel(utf8(kLibraryHint), this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setStyleSheet(QLatin1String(kHintStyle));
    column->addWidget(hintLabel);

    connect(addFilesButton, &QPushButton::clicked, this, &PlaylistView::pickFiles);
    connect(addFolderButton, &QPushButton::clicked, this, &PlaylistView::pickFolder);
    connect(selectAllButton, &QPushButton::clicked, this, &PlaylistView::onSelectAll);
    connect(clearButton, &QPushButton::clicked, this, &PlaylistView::onClearLibrary);
    connect(addToQueueButton, &QPushButton::clicked, this, &PlaylistView::onAddToPlaylist);
    connect(playSelectedButton, &QPushButton::clicked, this, &PlaylistView::onPlaySelected);
    connect(searchEdit, &QLineEdit::textChanged, this, &PlaylistView::onSearchChanged);
    connect(listWidget, &QListWidget::itemDoubleClicked, this, &PlaylistView::onItemDoubleClicked);
    // A double-click on a row's "＋" button is two clicks on the button, not a request to
    // play: the list's viewport is watched so that it never reaches itemDoubleClicked.
    listWidget->viewport()->installEventFilter(this);
    hardLabel->installEventFilter(this);
    listWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(listWidget, &QListWidget::customContextMenuRequested, this, &PlaylistView::showListMenu);

    loadLibrary();
    loadPlaylist();
    updatePlaylistLabel();

    // Songs deleted since the last run are left out here; the settings lose them at the
    // list's next write.
    const QStringList stored = openSettings()->value(QLatin1String(kHardSongsKey)).toStringList();
    for (const QString& path : stored) {
        if (!hardList.contains(path) && QFileInfo::exists(path))
            hardList.append(path);
    }
    refreshHardLabel();
}

PlaylistView::~PlaylistView() = default;

QStringList PlaylistView::allFiles() const
{
    return libraryFiles;
}

QStringList PlaylistView::playlist() const
{
    return queueFiles;
}

QStringList PlaylistView::selectedPaths() const
{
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
        return libraryFiles;
    const plist::UserList* list = plist::Store::instance().find(activeListId);
    return list ? list->songs : QStringList();
}

void PlaylistView::refreshFilter()
{
    const int scroll = listWidget->verticalScrollBar()->value();
    listWidget->setUpdatesEnabled(false);
    listWidget->clear();

    const QString query = searchEdit->text().trimmed().toLower();
    // A query with a non-ASCII character is Chinese (or another script) typed as such:
    // only the name itself can match it.
    const bool keyQuery = !query.isEmpty() && asciiOnly(query);
    QStringList names;
    QStringList paths;
    QList<double> hz;
    const QStringList source = shownSongs();
    for (const QString& path : source) {
        const QString name = QFileInfo(path).fileName();
        if (!query.isEmpty() && !name.toLower().contains(query)
            && !(keyQuery && pinyinInitials(name).contains(query)))
            continue;
        names.append(name);
        paths.append(path);
        hz.append(pitchTags.tagFor(path));
    }

    const int first = listWidget->count();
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
    searchTimer->start();
}

void PlaylistView::onSelectAll()
{
    listWidget->selectAll();
}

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
    if (watched == hardLabel && event->type() == QEvent::MouseButtonPress) {
        if (!hardList.isEmpty())
            showHardMenu();
        return true;
    }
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
    activeListId.clear();
    searchEdit->clear();
    searchEdit->setPlaceholderText(utf8(kLibrarySearchHint));
    hintLabel->setText(utf8(kLibraryHint));
    refreshFilter();
}

void PlaylistView::switchToUserList(const QString& id)
{
    const plist::UserList* list = plist::Store::instance().find(id);
    if (!list) {
        switchToLibrary();
        return;
    }
    activeListId = id;
    searchEdit->clear();
    searchEdit->setPlaceholderText(utf8(kUserListSearchHint).arg(list->name));
    hintLabel->setText(utf8(kUserListHint));
    refreshFilter();
}

// ---- Library and queue files -------------------------------------------------------

void PlaylistView::saveLibrary()
{
    libraryFile.save(libraryFiles);
}

void PlaylistView::savePlaylist()
{
    queueFile.save(queueFiles);
}

void PlaylistView::syncAllSet()
{
    librarySet = QSet<QString>(libraryFiles.begin(), libraryFiles.end());
}

void PlaylistView::loadLibrary()
{
    if (libraryFile.exists()) {
        // What was dropped on reading stays in the file until the next change.
        libraryFiles = libraryFile.loadSongs();
    } else {
        // Older versions kept the library in the settings; it moves to the file once.
        const QStringList old = openSettings()->value(QStringLiteral("library")).toStringList();
        if (old.isEmpty())
            return;
        libraryFiles = SongListFile::playable(old);
        saveLibrary();
    }
    syncAllSet();
    refreshFilter();
}

void PlaylistView::loadPlaylist()
{
    if (queueFile.exists()) {
        queueFiles = queueFile.loadSongs();
        return;
    }
    const QStringList old = openSettings()->value(QStringLiteral("playlist")).toStringList();
    if (old.isEmpty())
        return;
    queueFiles = SongListFile::playable(old);
    savePlaylist();
}

// ---- Adding songs ------------------------------------------------------------------

void PlaylistView::addAudioFile(const QString& path)
{
    if (!isAudio(path) || librarySet.contains(path))
        return;
    libraryFiles.append(path);
    librarySet.insert(path);
    if (batchAdding)
        return;
    refreshFilter();
    saveLibrary();
    emit playlistChanged();
}

void PlaylistView::addPathRecursive(const QString& path)
{
    QSet<QString> visitedFolders;
    addPathRecursive(path, visitedFolders);
}

void PlaylistView::addPathRecursive(const QString& path, QSet<QString>& visitedFolders)
{
    const QFileInfo info(path);
    if (info.isFile()) {
        addAudioFile(path);
        return;
    }
    if (!info.isDir())
        return;
    // Each real folder is walked once, whatever links lead to it: a link back up the
    // tree would otherwise add the same songs again under ever longer paths until the
    // path length limit, with the window frozen meanwhile.
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || visitedFolders.contains(real))
        return;
    visitedFolders.insert(real);
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        addPathRecursive(entry.absoluteFilePath(), visitedFolders);
}

void PlaylistView::addPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    batchAdding = true;
    const qsizetype before = libraryFiles.size();
    QSet<QString> visitedFolders;
    for (const QString& path : paths)
        addPathRecursive(path, visitedFolders);
    batchAdding = false;
    if (libraryFiles.size() == before)
        return;
    refreshFilter();
    saveLibrary();
    emit playlistChanged();
}

void PlaylistView::addPathsNotify(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    addPaths(paths);
    emit filesAdded(paths);
}

void PlaylistView::pickFiles()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, utf8("选择音乐文件"), QDir::homePath(),
                                                            utf8(kFileFilter));
    if (files.isEmpty())
        return;
    addPaths(files);
    emit filesAdded(files);
}

void PlaylistView::pickFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, utf8("选择文件夹"), QDir::homePath(),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    addPaths({folder});
}

void PlaylistView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void PlaylistView::dropEvent(QDropEvent* event)
{
    QStringList dropped;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo::exists(path))
            dropped.append(path);
    }
    if (!dropped.isEmpty()) {
        addPaths(dropped);
        emit filesAdded(dropped);
    }
    event->acceptProposedAction();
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
    libraryFiles.clear();
    librarySet.clear();
    clearLibraryRows();
    saveLibrary();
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
        targets = item->isSelected() ? selectedPaths() : QStringList{rowPath};
    }
    const QString listId = activeListId;

    QMenu menu(this);
    menu.setStyleSheet(QLatin1String(kMenuStyle));
    QAction* removeFromList = nullptr;
    QAction* removeFromLibrary = nullptr;
    QAction* clearLibrary = nullptr;
    if (item && !listId.isEmpty()) {
        const plist::UserList* list = plist::Store::instance().find(listId);
        const QString name = list ? list->name : utf8("歌单");
        removeFromList = menu.addAction(utf8("➖ 从「%1」移除").arg(name));
    } else if (listId.isEmpty()) {
        if (item)
            removeFromLibrary = menu.addAction(utf8("🗑 从曲库移除"));
        clearLibrary = menu.addAction(utf8("🧹 清空曲库"));
    }
    if (menu.actions().isEmpty())
        return;

    QAction* chosen = menu.exec(listWidget->viewport()->mapToGlobal(position));
    if (!chosen)
        return;
    if (chosen == removeFromList) {
        for (const QString& path : targets)
            plist::Store::instance().removeSong(listId, path);
        refreshFilter();
    } else if (chosen == removeFromLibrary) {
        askRemoveFromLibrary(rowPath);
    } else if (chosen == clearLibrary) {
        askClearLibrary();
    }
}

void PlaylistView::askRemoveFromLibrary(const QString& path)
{
    const QString text = utf8("确定把「%1」从曲库移除？\n（只从列表删除，不会删除硬盘上的文件）")
                             .arg(QFileInfo(path).fileName());
    if (QMessageBox::question(this, utf8("从曲库移除"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (libraryFiles.removeAll(path) == 0)
        return; // gone meanwhile (the library was cleared while the question was open)
    librarySet.remove(path);
    // The row is found again by its path: the rows may have been rebuilt meanwhile.
    if (activeListId.isEmpty()) {
        for (int row = listWidget->count() - 1; row >= 0; --row) {
            if (listWidget->item(row)->data(Qt::UserRole).toString() == path)
                delete listWidget->takeItem(row);
        }
    }
    saveLibrary();
    emit playlistChanged();
}

void PlaylistView::askClearLibrary()
{
    const QString text = utf8("确定清空曲库中的 %1 首歌？\n（只清列表，不删硬盘文件；清空后要重新添加）")
                             .arg(libraryFiles.size());
    if (QMessageBox::question(this, utf8("清空曲库"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    libraryFiles.clear();
    librarySet.clear();
    clearLibraryRows();
    saveLibrary();
    emit playlistChanged();
}

// ---- The play queue ----------------------------------------------------------------

void PlaylistView::updatePlaylistLabel()
{
    queueLabel->setText(utf8(kQueueLabel).arg(queueFiles.size()));
}

void PlaylistView::addToPlaylistOne(const QString& path)
{
    if (path.isEmpty() || queueFiles.contains(path))
        return;
    queueFiles.append(path);
    savePlaylist();
    updatePlaylistLabel();
    emit playlistChanged();
}

void PlaylistView::onAddToPlaylist()
{
    const QStringList selected = selectedPaths();
    bool appended = false;
    for (const QString& path : selected) {
        if (path.isEmpty() || queueFiles.contains(path))
            continue;
        queueFiles.append(path);
        appended = true;
    }
    if (!appended)
        return;
    savePlaylist();
    updatePlaylistLabel();
    emit playlistChanged();
}

void PlaylistView::onPlaySelected()
{
    QStringList selected = selectedPaths();
    if (selected.isEmpty())
        return;
    selected.removeDuplicates();
    queueFiles = selected;
    savePlaylist();
    updatePlaylistLabel();
    emit playlistChanged();
    emit playSelectedRequested(selected);
}

void PlaylistView::removeFromPlaylist(const QString& path)
{
    if (queueFiles.removeAll(path) == 0)
        return;
    savePlaylist();
    updatePlaylistLabel();
    emit playlistChanged();
}

void PlaylistView::clearPlaylist()
{
    if (queueFiles.isEmpty())
        return;
    queueFiles.clear();
    savePlaylist();
    updatePlaylistLabel();
    emit playlistChanged();
}

void PlaylistView::setPlaylistOrder(const QStringList& paths)
{
    QStringList ordered;
    QSet<QString> seen;
    for (const QString& path : paths) {
        if (seen.contains(path) || !QFileInfo::exists(path) || !isAudio(path))
            continue;
        seen.insert(path);
        ordered.append(path);
    }
    if (ordered == queueFiles)
        return;
    queueFiles = ordered;
    savePlaylist();
    updatePlaylistLabel();
}

// ---- Pitch tags --------------------------------------------------------------------

void PlaylistView::setMeasuredPitches(const QList<QPair<QString, double>>& pitches)
{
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
        if (!current.isValid() || std::abs(current.toDouble() - hz) > kPitchEpsilon)
            item->setData(kPitchRole, hz);
    }
    listWidget->viewport()->update();
}

// ---- Failed-song list --------------------------------------------------------------

QStringList PlaylistView::hardSongs() const
{
    return hardList;
}

void PlaylistView::writeHardSongs()
{
    const auto settings = openSettings();
    settings->setValue(QLatin1String(kHardSongsKey), hardList);
    settings->sync();
}

void PlaylistView::addHardSong(const QString& path)
{
    if (hardList.contains(path))
        return;
    hardList.append(path);
    {
        const auto settings = openSettings();
        settings->setValue(QLatin1String(kHardSongsKey), hardList);
        settings->remove(QLatin1String(kHardTriedPrefix) + path);
        settings->sync();
    }
    refreshHardLabel();
}

void PlaylistView::removeHardSong(const QString& path)
{
    if (hardList.removeAll(path) == 0)
        return;
    writeHardSongs();
    refreshHardLabel();
}

QString PlaylistView::hardReason(const QString& path) const
{
    return openSettings()->value(QLatin1String(kHardReasonPrefix) + path).toString();
}

void PlaylistView::refreshHardLabel()
{
    hardLabel->setVisible(!hardList.isEmpty());
    if (hardList.isEmpty())
        return;
    hardLabel->setText(utf8(kHardBanner).arg(hardList.size()));
    QString tip = utf8(kHardTipHead);
    for (const QString& path : std::as_const(hardList)) {
        tip += utf8("· ") + QFileInfo(path).fileName();
        const QString reason = hardReason(path);
        if (!reason.isEmpty())
            tip += utf8("（") + reason + utf8("）");
        tip += QLatin1Char('\n');
    }
    tip += utf8(kHardTipTail);
    hardLabel->setToolTip(tip);
}

void PlaylistView::showHardMenu()
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("hardMenu"));
    menu.setStyleSheet(QLatin1String(kMenuStyle));
    // The songs as they are now: the requests name paths, never positions in the list,
    // which the receivers change.
    const QStringList songs = hardList;
    QAction* retry = menu.addAction(utf8("🔁 自动全力重测全部"));
    menu.addSeparator();
    QList<QAction*> manual;
    for (const QString& path : songs)
        manual.append(menu.addAction(utf8("📝 手动指定：") + QFileInfo(path).fileName()));
    menu.addSeparator();
    QList<QAction*> ignore;
    for (const QString& path : songs)
        ignore.append(menu.addAction(utf8("🚫 忽略（原样播放）：") + QFileInfo(path).fileName()));

    const QAction* chosen = menu.exec(hardLabel->mapToGlobal(QPoint(0, hardLabel->height())));
    // The menu has closed before anything is emitted: the manual handler opens a dialog
    // of its own and every handler may change the list.
    if (!chosen)
        return;
    if (chosen == retry) {
        emit hardRetryRequested();
        return;
    }
    for (int i = 0; i < songs.size(); ++i) {
        if (chosen == manual[i]) {
            emit hardManualSetRequested(songs[i]);
            return;
        }
        if (chosen == ignore[i]) {
            emit hardIgnoreRequested(songs[i]);
            return;
        }
    }
}

} // namespace aurel
