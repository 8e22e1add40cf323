#include "app/MainWindow.h"

#include "app/library/PlaylistView.h"
#include "app/library/QueueItemDelegate.h"
#include "app/shell/DarkDialogs.h"
#include "app/shell/PlayerBar.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StatusView.h"
#include "core/playlists/Store.h"
#include "platform/settings/Settings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace aurel {

namespace {

constexpr const char* kAppIconResource = ":/app_icon.png";
constexpr int kInitialWidth = 1180;
constexpr int kInitialHeight = 720;
constexpr int kBadgeSize = 34;
constexpr int kLibraryMinWidth = 300;

const char* const kWindowTitle = "奥瑞播放器 v2.1.7";
const char* const kHeaderTitle = "奥瑞 播放器 · 任意调律实时变调到 432Hz";

const char* const kCentralStyle = "background:#1a0a2e;";
const char* const kHeaderTitleStyle = "color:#b39dff; font-size:20px; font-weight:bold;";
const char* const kWebButtonStyle =
    "QPushButton{background:#3d2b5e; color:#b39dff; border:1px solid #5a468a; border-radius:8px;"
    "padding:6px 14px; font-size:13px;}QPushButton:hover{background:#4a386b;}";
const char* const kUpdateButtonStyle =
    "QPushButton{background:#3d2b5e; color:#ddd; border:1px solid #5a468a; border-radius:8px;"
    "padding:6px 14px; font-size:13px;}QPushButton:hover{background:#4a386b;}";
const char* const kMainTabsStyle =
    "QTabWidget::pane{border:1px solid #3d2b5e; border-radius:8px; background:#221338;}"
    "QTabBar::tab{background:#241543; color:#9e9e9e; padding:8px 22px; font-size:14px; "
    "border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px;}"
    "QTabBar::tab:selected{background:#7c4dff; color:#fff; font-weight:bold;}";
const char* const kSideTabsStyle =
    "QTabWidget::pane{border:1px solid #3d2b5e; border-radius:8px; background:#150d26;}"
    "QTabBar::tab{background:#241543; color:#9e9e9e; padding:5px 16px; font-size:12px;"
    "border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px;}"
    "QTabBar::tab:selected{background:#5b3fa8; color:#fff; font-weight:bold;}";
const char* const kQueueTitleStyle = "color:#b39dff; font-size:14px; font-weight:bold; padding:2px 4px;";
const char* const kClearQueueStyle =
    "QPushButton{background:#3d2b5e; color:#ff8a8a; border:1px solid #5a468a; border-radius:6px;"
    "padding:4px 10px; font-size:12px;}QPushButton:hover{background:#6b2b3d; color:#fff;}";
const char* const kQueueListStyle =
    "QListWidget{background:#1a0a2e; border:1px solid #3d2b5e; border-radius:8px; color:#ddd; "
    "font-size:13px;}QListWidget::item{padding:6px 10px; border-radius:6px;}"
    "QListWidget::item:selected{background:#7c4dff; color:#fff;}"
    "QListWidget::item:hover{background:#3d2b5e;}";
const char* const kQueueMenuStyle =
    "QMenu{background:#241543; border:1px solid #4a386b; border-radius:8px; color:#ddd; padding:6px;}"
    "QMenu::item{padding:6px 18px; border-radius:6px; color:#ddd; font-size:13px;}"
    "QMenu::item:selected{background:#7c4dff; color:#fff;}QMenu::item:disabled{color:#8a7fa8;}"
    "QMenu::separator{height:1px; background:#4a386b; margin:6px 8px;}";
const char* const kLyricsHintStyle = "color:#8a7fa8; font-size:12px; padding:2px 4px;";
const char* const kLyricsWindowButtonStyle =
    "QPushButton{background:#3d2b5e; color:#cfc7e6; border:1px solid #5a468a; border-radius:6px;"
    "padding:4px 10px; font-size:12px;}QPushButton:hover{background:#4a386b; color:#fff;}";

// Every boot line goes to standard error at once, so that a start that hangs or dies
// shows how far it came.
void bootLine(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
}

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// The app icon cut to a circle: drawn as the brush of an ellipse that fills a
// transparent pixmap of the icon's size, then scaled to the badge.
QPixmap roundBadge(const QPixmap& icon)
{
    QPixmap round(icon.size());
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(icon));
    painter.drawEllipse(round.rect());
    painter.end();
    return round.scaled(kBadgeSize, kBadgeSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// An empty container for a view: a vertical layout without margins that the view is
// added to.
QWidget* viewPlace(const char* objectName, QWidget* parent)
{
    auto* place = new QWidget(parent);
    place->setObjectName(QLatin1String(objectName));
    auto* column = new QVBoxLayout(place);
    column->setContentsMargins(0, 0, 0, 0);
    return place;
}

// A page of the play page's side tabs: vertical, 6 px from the tab bar, rows 4 px apart.
QVBoxLayout* sidePageLayout(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(4);
    return column;
}

// Per-song settings, named by a prefix and the song's full path.
const char* const kIgnoreHardPrefix = "ignoreHard_";
const char* const kUserHzPrefix = "userHz_";
// The current-row flag of a queue row (1 on the playing song's row).
constexpr int kPathRole = Qt::UserRole;
constexpr int kCurrentRole = Qt::UserRole + 1;
constexpr int kQueueRowHeight = 30;
// Local lyrics are offered for contribution after this much playing.
constexpr double kContributeAfterSeconds = 3.0;

// The controller takes paths as UTF-8, in queue order.
std::vector<std::string> controllerPaths(const QStringList& paths)
{
    std::vector<std::string> out;
    out.reserve(size_t(paths.size()));
    for (const QString& path : paths)
        out.push_back(path.toStdString());
    return out;
}

// "ignoreHard_" reads exactly 1: the user chose to play the song as recorded.
bool ignoresMeasurement(const QSettings& settings, const QString& path)
{
    bool ok = false;
    const int value = settings.value(utf8(kIgnoreHardPrefix) + path, 0).toInt(&ok);
    return ok && value == 1;
}

} // namespace

MainWindow::MainWindow(QWidget* parent, InstanceRule rule)
    : QMainWindow(parent)
    , instanceRule(rule)
{
    setWindowTitle(utf8(kWindowTitle));
    setWindowIcon(QIcon(QString::fromLatin1(kAppIconResource)));
    setAcceptDrops(true);
    resize(kInitialWidth, kInitialHeight);

    if (!claimSingleInstance()) {
        duplicate = true;
        // The event loop ends as soon as it starts; the running instance has been asked
        // to come to the front.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return;
    }

    saveDir = QDir::homePath() + QStringLiteral("/Music");

    bootLine("[boot] ctor: pre-setupUi\n");
    setupUi();
    bootLine("[boot] ctor: post-setupUi\n");

    connectSignals();
    bootLine("[boot] ctor: post-connectSignals\n");
}

MainWindow::~MainWindow()
{
    // The controller stops its workers before the widgets that show its state go.
    controller.reset();
}

bool MainWindow::isDuplicate() const
{
    return duplicate;
}

void MainWindow::playFileForTest(const QString& path)
{
    if (controller && !path.isEmpty())
        controller->selectSong(path.toStdString());
}

bool MainWindow::claimSingleInstance()
{
    if (instanceRule == InstanceRule::Unguarded)
        return true;
    auto* guard = new SingleInstance(this);
    if (!guard->claim()) {
        delete guard;
        return false;
    }
    if (!guard->guarding()) {
        // No socket could be listened on: this window runs as a first instance without
        // a guard, and later starts will too.
        delete guard;
        return true;
    }
    singleInstance = guard;
    connect(singleInstance, &SingleInstance::activationRequested, this, &MainWindow::bringToFront);
    return true;
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::setupUi()
{
    auto* central = new QWidget(this);
    central->setStyleSheet(QLatin1String(kCentralStyle));
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(16, 10, 16, 10);
    root->setSpacing(8);

    // Header: badge, title, web site and update buttons.
    auto* header = new QHBoxLayout();
    const QPixmap icon(QString::fromLatin1(kAppIconResource));
    if (!icon.isNull()) {
        auto* badge = new QLabel(central);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setFixedSize(kBadgeSize, kBadgeSize);
        badge->setPixmap(roundBadge(icon));
        header->addWidget(badge);
    }
    auto* title = new QLabel(utf8(kHeaderTitle), central);
    title->setStyleSheet(QLatin1String(kHeaderTitleStyle));
    header->addWidget(title);
    header->addStretch();

    // Neither header button has anything to do in this build, so both are shown
    // disabled rather than doing nothing when clicked.
    webButton = new QPushButton(utf8("🌐 官网"), central);
    webButton->setObjectName(QStringLiteral("webButton"));
    webButton->setToolTip(utf8("打开奥瑞播放器官网"));
    webButton->setStyleSheet(QLatin1String(kWebButtonStyle));
    webButton->setEnabled(false);
    header->addWidget(webButton);

    updateButton = new QPushButton(utf8("🔄 更新"), central);
    updateButton->setObjectName(QStringLiteral("updateButton"));
    updateButton->setToolTip(utf8("检查新版本"));
    updateButton->setStyleSheet(QLatin1String(kUpdateButtonStyle));
    updateButton->setEnabled(false);
    header->addWidget(updateButton);
    root->addLayout(header);

    // The share bar, when there is one, goes in here, between the header and the
    // splitter (root layout index 1).

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    libraryPlace = viewPlace("libraryPlace", splitter);
    libraryPlace->setMinimumWidth(kLibraryMinWidth);
    playlistView = new PlaylistView(libraryPlace);
    playlistView->setMinimumWidth(kLibraryMinWidth);
    libraryPlace->layout()->addWidget(playlistView);
    splitter->addWidget(libraryPlace);

    auto* right = new QWidget(splitter);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(12, 0, 0, 0);
    auto* mainTabs = new QTabWidget(right);
    mainTabs->setObjectName(QStringLiteral("mainTabs"));
    mainTabs->setStyleSheet(QLatin1String(kMainTabsStyle));
    rightColumn->addWidget(mainTabs);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    root->addWidget(splitter, 1);

    // The play page: now playing, the side tabs, the player bar.
    auto* playPage = new QWidget(mainTabs);
    auto* playColumn = new QVBoxLayout(playPage);
    playColumn->setContentsMargins(16, 14, 16, 14);
    statusView = new StatusView(playPage);
    playColumn->addWidget(statusView, 1);

    auto* sideTabs = new QTabWidget(playPage);
    sideTabs->setObjectName(QStringLiteral("sideTabs"));
    sideTabs->setStyleSheet(QLatin1String(kSideTabsStyle));

    auto* queuePage = new QWidget(sideTabs);
    QVBoxLayout* queueColumn = sidePageLayout(queuePage);
    auto* queueRow = new QHBoxLayout();
    auto* queueTitle = new QLabel(utf8("▶ 当前播放队列（双击切换）"), queuePage);
    queueTitle->setStyleSheet(QLatin1String(kQueueTitleStyle));
    queueRow->addWidget(queueTitle, 1);
    clearQueueButton = new QPushButton(utf8("🗑 清空队列"), queuePage);
    clearQueueButton->setObjectName(QStringLiteral("clearQueueButton"));
    clearQueueButton->setCursor(Qt::PointingHandCursor);
    clearQueueButton->setToolTip(utf8("一键清空播放队列（持久化）"));
    clearQueueButton->setStyleSheet(QLatin1String(kClearQueueStyle));
    queueRow->addWidget(clearQueueButton);
    queueColumn->addLayout(queueRow);

    queueList = new QListWidget(queuePage);
    queueList->setObjectName(QStringLiteral("queueList"));
    queueList->setDragDropMode(QAbstractItemView::InternalMove);
    queueList->setDefaultDropAction(Qt::MoveAction);
    queueList->setDragEnabled(true);
    queueList->setDropIndicatorShown(true);
    queueList->setStyleSheet(QLatin1String(kQueueListStyle));
    queueList->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* queueDelegate = new QueueItemDelegate(queueList);
    // The "－" button takes the song out of the persistent queue; the list follows
    // through playlistChanged. Posted, because that rebuilds every row of the list
    // while the list is still handling the click on one of them.
    queueDelegate->removeCallback = [this](const QString& path) {
        QTimer::singleShot(0, this, [this, path] {
            if (playlistView)
                playlistView->removeFromPlaylist(path);
        });
    };
    queueList->setItemDelegate(queueDelegate);
    queueColumn->addWidget(queueList, 1);
    sideTabs->addTab(queuePage, utf8("🎵 播放队列"));

    auto* lyricsPage = new QWidget(sideTabs);
    QVBoxLayout* lyricsColumn = sidePageLayout(lyricsPage);
    auto* lyricsRow = new QHBoxLayout();
    auto* lyricsHint = new QLabel(utf8("歌词来源：同目录同名 .lrc 优先，其次音频内嵌歌词"), lyricsPage);
    lyricsHint->setStyleSheet(QLatin1String(kLyricsHintStyle));
    lyricsRow->addWidget(lyricsHint, 1);
    lyricsWindowButton = new QPushButton(utf8("🎼 悬浮歌词窗口"), lyricsPage);
    lyricsWindowButton->setObjectName(QStringLiteral("lyricsWindowButton"));
    lyricsWindowButton->setCursor(Qt::PointingHandCursor);
    lyricsWindowButton->setToolTip(utf8("弹出独立歌词窗口（可置顶、可调字号），适合边听边看"));
    lyricsWindowButton->setStyleSheet(QLatin1String(kLyricsWindowButtonStyle));
    // There is no lyrics window in this build to open.
    lyricsWindowButton->setEnabled(false);
    lyricsRow->addWidget(lyricsWindowButton);
    lyricsColumn->addLayout(lyricsRow);
    lyricsPlace = viewPlace("lyricsPlace", lyricsPage);
    lyricsColumn->addWidget(lyricsPlace, 1);
    sideTabs->addTab(lyricsPage, utf8("📃 歌词"));

    playColumn->addWidget(sideTabs, 3);
    playerBar = new PlayerBar(playPage);
    playColumn->addWidget(playerBar, 0);
    mainTabs->addTab(playPage, utf8("▶ 播放"));

    convertPlace = viewPlace("convertPlace", mainTabs);
    mainTabs->addTab(convertPlace, utf8("🎼 批量转换"));
    settingsPlace = viewPlace("settingsPlace", mainTabs);
    mainTabs->addTab(settingsPlace, utf8("⚙️ 设置"));

    setCentralWidget(central);
}

void MainWindow::connectSignals()
{
    controller = PlayerController::create();
    // Snapshots arrive on the GUI thread, one queued call each, in publication order.
    controller->setStateCallback([this](const DisplayState& state) { onStateChanged(state); });
    // Every song's precise measurement, playing or not, reaches the failed-song list.
    controller->setMeasurementCallback([this](const MeasurementReport& report) { onMeasurementFinished(report); });
    // The library's pitch tags follow the measurement cache as it changes.
    controller->setPitchesCallback([this](const std::vector<MeasuredPitch>& changes) {
        QList<QPair<QString, double>> pitches;
        pitches.reserve(qsizetype(changes.size()));
        for (const MeasuredPitch& change : changes)
            pitches.append({QString::fromStdString(change.path), change.trusted ? change.hz : 0.0});
        playlistView->setMeasuredPitches(pitches);
    });

    // Every library song is measured in the background (the ones already measured or
    // failed unchanged are skipped), so pitch labels and later starts find results.
    controller->preloadCache(controllerPaths(playlistView->allFiles()));

    // The window plays the library panel's saved queue; the controller's own list stays
    // empty until a song is played or the queue changes.
    queue = playlistView->playlist();
    refreshPlayQueue();

    connect(playlistView, &PlaylistView::songSelected, this, &MainWindow::playSong);
    connect(playlistView, &PlaylistView::playSelectedRequested, this, [this](const QStringList& paths) {
        if (!paths.isEmpty())
            setPlayQueue(paths, 0);
    });
    connect(playlistView, &PlaylistView::userListPlayRequested, this, &MainWindow::playUserList);
    // Added songs are measured in the background; the controller skips the ones whose
    // measurement is current.
    connect(playlistView, &PlaylistView::filesAdded, this,
            [this](const QStringList& paths) { controller->preloadCache(controllerPaths(paths)); });
    // A drag moves rows one model change at a time; the new order is read once the
    // drop has settled.
    connect(queueList->model(), &QAbstractItemModel::rowsMoved, this,
            [this] { QTimer::singleShot(0, this, &MainWindow::reorderQueueFromList); });
    connect(queueList, &QListWidget::itemDoubleClicked, this, &MainWindow::playQueueRow);
    connect(clearQueueButton, &QPushButton::clicked, playlistView, &PlaylistView::clearPlaylist);
    connect(queueList, &QListWidget::customContextMenuRequested, this, &MainWindow::showQueueMenu);
    qApp->installEventFilter(this);
    // The panel's queue changed (a song added, removed, the queue cleared or replaced):
    // the window and the controller take it over; the playing song goes on.
    connect(playlistView, &PlaylistView::playlistChanged, this, [this] {
        queue = playlistView->playlist();
        controller->syncPlaylist(controllerPaths(queue));
        refreshPlayQueue();
    });

    // The player bar's requests go straight to the controller. The controller lives as
    // long as the window, and every call happens on the GUI thread.
    connect(playerBar, &PlayerBar::togglePlayRequested, this, [this] { controller->togglePlayPause(); });
    connect(playerBar, &PlayerBar::toggleModeRequested, this, [this] { controller->toggleOriginalMode(); });
    connect(playerBar, &PlayerBar::prevRequested, this, [this] { controller->playPrev(); });
    connect(playerBar, &PlayerBar::nextRequested, this, [this] { controller->playNext(); });
    connect(playerBar, &PlayerBar::modeCycleRequested, this, &MainWindow::onModeCycle);
    connect(playerBar, &PlayerBar::seekRequested, this, [this](double seconds) { controller->seekTo(seconds); });
    connect(playerBar, &PlayerBar::saveRequested, this,
            [this](const QString& format, int bitrate) { saveTo(format, bitrate); });
    connect(playerBar, &PlayerBar::openSaveDirRequested, this, &MainWindow::openSaveDir);
}

void MainWindow::onModeCycle()
{
    switch (controller->state().mode) {
    case PlayMode::Sequential:
        controller->setMode(PlayMode::RepeatOne);
        break;
    case PlayMode::RepeatOne:
        controller->setMode(PlayMode::Shuffle);
        break;
    case PlayMode::Shuffle:
        controller->setMode(PlayMode::Sequential);
        break;
    default:
        break; // an unknown mode is left alone
    }
}

void MainWindow::saveTo(const QString& format, int bitrate)
{
    lastSaveExt = detail::saveExtensionFor(format, QString::fromStdString(controller->state().path));
    QDir().mkpath(saveDir); // a folder that cannot be made shows up as the save's failed write
    controller->requestSaveAs(saveDir.toStdString(), lastSaveExt.toStdString(), bitrate);
}

void MainWindow::openSaveDir()
{
    QDir().mkpath(saveDir);
    QDesktopServices::openUrl(QUrl::fromLocalFile(saveDir));
}

void MainWindow::playSong(const QString& path)
{
    if (!controller || path.isEmpty())
        return;
    {
        // Opened for the one read; the values belong to the failed-song handling.
        const auto settings = openSettings();
        if (ignoresMeasurement(*settings, path)) {
            controller->selectSongIgnored(path.toStdString());
            return;
        }
        const double userHz = settings->value(utf8(kUserHzPrefix) + path, 0.0).toDouble();
        if (std::isfinite(userHz) && userHz > 0) {
            controller->selectSongWithHz(path.toStdString(), userHz);
            return;
        }
    }

    const int i = int(queue.indexOf(path));
    if (i < 0) {
        // A song from outside the queue jumps to its head.
        queue.prepend(path);
        controller->setPlaylist(controllerPaths(queue), 0);
        storeQueueOrder();
        refreshPlayQueue();
        if (queueList->count() > 0) {
            queueList->setCurrentRow(0);
            queueList->viewport()->update();
        }
        statusView->setStatus(utf8("🎵 已空降播放队列第一位：%1").arg(QFileInfo(path).fileName()));
        return;
    }

    const std::vector<std::string> paths = controllerPaths(queue);
    if (controller->playlistEquals(paths))
        controller->playIndex(i);
    else
        controller->setPlaylist(paths, i);
    for (int row = 0; row < queueList->count(); ++row)
        queueList->item(row)->setData(kCurrentRole, row == i ? 1 : 0);
    if (QListWidgetItem* item = queueList->item(i)) {
        queueList->setCurrentRow(i);
        queueList->scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
    queueList->viewport()->update();
}

void MainWindow::onStateChanged(const DisplayState& state)
{
    statusView->setSongName(songLine(state));
    highlightQueueRow(state);
    noticeMeasurement(state);
    statusView->setStatus(QString::fromStdString(state.message));
    followLyrics(state);
    showOnPlayerBar(state);
    showDefaultSaveFormat();
}

QString MainWindow::songLine(const DisplayState& state) const
{
    const QString name = QFileInfo(QString::fromStdString(state.path)).fileName();
    if (name.isEmpty())
        return utf8("未选择歌曲");
    if (state.playlistSize == 1)
        return utf8("%1（单曲 · 播放队列 %2 首不变）").arg(name).arg(queue.size());
    // An index outside the controller's list is "not in the list": the name alone.
    if (state.playlistSize >= 2 && state.index >= 0 && state.index < state.playlistSize)
        return utf8("%1（%2/%3）").arg(name).arg(state.index + 1).arg(state.playlistSize);
    return name;
}

void MainWindow::highlightQueueRow(const DisplayState& state)
{
    if (!queueList || state.playlistSize <= 0 || state.path.empty())
        return;
    const QString path = QString::fromStdString(state.path);
    const int rows = queueList->count();
    int target = -1;
    if (state.playlistSize == 1) {
        // A single song outside the controller's list: its queue row is found by path.
        for (int row = 0; row < rows && target < 0; ++row) {
            const QFileInfo stored(queueList->item(row)->data(kPathRole).toString());
            if (stored.fileName() == path || stored.absoluteFilePath() == path)
                target = row;
        }
    } else if (state.index >= 0 && state.index < rows) {
        target = state.index;
    }

    // Flags are written only where they change, so a snapshot of the same song costs
    // no repaint.
    bool changed = false;
    for (int row = 0; row < rows; ++row) {
        QListWidgetItem* item = queueList->item(row);
        const int wanted = row == target ? 1 : 0;
        if (item->data(kCurrentRole).toInt() != wanted) {
            item->setData(kCurrentRole, wanted);
            changed = true;
        }
    }
    // Never scroll under the user's hand (a row being dragged): a later snapshot does.
    if (target >= 0 && target != lastQueueScrollRow && QGuiApplication::mouseButtons() == Qt::NoButton) {
        queueList->scrollToItem(queueList->item(target), QAbstractItemView::EnsureVisible);
        lastQueueScrollRow = target;
    }
    if (changed)
        queueList->viewport()->update();
}

void MainWindow::noticeMeasurement(const DisplayState& state)
{
    // A song shown re-tuned or at 432 Hz has a reference now.
    if (state.path.empty() || !(state.outcome == MeasurementOutcome::Shifted
                                || state.outcome == MeasurementOutcome::PassedThrough432))
        return;
    const QString path = QString::fromStdString(state.path);
    seenFailures.forget(path);
    leaveFailedSong(path);
}

void MainWindow::onMeasurementFinished(const MeasurementReport& report)
{
    const QString path = QString::fromStdString(report.path);
    if (report.outcome == MeasurementOutcome::Failed) {
        // A song that fails again the same way is handed over once.
        if (seenFailures.firstSighting(path, QString::fromStdString(report.reason))
            && !ignoresMeasurement(*openSettings(), path))
            enterFailedSong(path);
    } else if (report.outcome == MeasurementOutcome::Shifted || report.outcome == MeasurementOutcome::PassedThrough432) {
        seenFailures.forget(path);
        leaveFailedSong(path);
    }
}

void MainWindow::followLyrics(const DisplayState& state)
{
    const QString path = QString::fromStdString(state.path);
    if (path != lyricsPath) {
        // A new current song: its lyrics load, and they may be offered once again.
        lyricsPath = path;
        lyricsContributed = false;
        reloadLyricsFor(path);
    }
    if (!lyricsContributed && !localLrcText.isEmpty() && state.state == PlayState::Playing
        && state.position >= kContributeAfterSeconds && lyricsPath == path) {
        lyricsContributed = true;
        contributeLocalLyrics(lyricsPath, localLrcText);
    }
    showLyricsPosition(state.position);
}

void MainWindow::showOnPlayerBar(const DisplayState& state)
{
    const QString path = QString::fromStdString(state.path);
    // Paused shows the play button too: "⏸ 暂停" only while the song plays.
    playerBar->setPlayingState(state.state == PlayState::Playing);
    playerBar->setModeState(state.originalMode);
    playerBar->setHasSong(state.state != PlayState::Stopped && !path.isEmpty());
    playerBar->setSourceExt(path);
    playerBar->setProgress(state.position, state.duration);
    switch (state.mode) {
    case PlayMode::Sequential:
        playerBar->setPlayModeText(utf8("🔁 顺序"));
        break;
    case PlayMode::RepeatOne:
        playerBar->setPlayModeText(utf8("🔂 单曲"));
        break;
    default:
        playerBar->setPlayModeText(utf8("🔀 随机"));
        break;
    }
}

void MainWindow::refreshPlayQueue()
{
    if (!queueList)
        return;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        // Never rebuild under the user's hand (a row may be being dragged): the event
        // filter runs the refresh when the button is released.
        queueRefreshPending = true;
        return;
    }
    queueRefreshPending = false;
    const QScrollBar* bar = queueList->verticalScrollBar();
    const int scroll = bar ? bar->value() : 0;
    queueList->setUpdatesEnabled(false);
    queueList->clear();
    lastQueueScrollRow = -1;

    // A controller playing a single song marks no row here; the state display finds
    // that song's row by its path.
    const DisplayState state = controller ? controller->state() : DisplayState{};
    const int current = state.playlistSize > 1 && state.index >= 0 ? state.index : -1;
    for (int row = 0; row < queue.size(); ++row) {
        auto* item = new QListWidgetItem(queueList);
        item->setData(kPathRole, queue.at(row));
        item->setData(kCurrentRole, row == current ? 1 : 0);
        item->setData(Qt::ToolTipRole, queue.at(row));
        item->setData(Qt::SizeHintRole, QSize(0, kQueueRowHeight));
    }
    queueList->setUpdatesEnabled(true);
    if (QScrollBar* after = queueList->verticalScrollBar())
        after->setValue(scroll);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && queueRefreshPending
        && QGuiApplication::mouseButtons() == Qt::NoButton) {
        queueRefreshPending = false;
        QTimer::singleShot(0, this, &MainWindow::refreshPlayQueue);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setPlayQueue(const QStringList& paths, int start)
{
    if (!controller)
        return;
    queue = paths;
    controller->setPlaylist(controllerPaths(queue), start);
    refreshPlayQueue();
}

void MainWindow::playUserList(const QStringList& paths, int index)
{
    if (paths.isEmpty())
        return;
    const int count = int(paths.size());
    setPlayQueue(paths, std::clamp(index, 0, count - 1));
    statusView->setStatus(utf8("🎧 歌单已载入播放队列（%1 首）").arg(count));
}

void MainWindow::reorderQueueFromList()
{
    if (!queueList || !controller)
        return;
    QStringList order;
    for (int row = 0; row < queueList->count(); ++row) {
        const QString path = queueList->item(row)->data(kPathRole).toString();
        if (!path.isEmpty())
            order.append(path);
    }
    if (order == queue)
        return; // dropped where it was
    queue = order;
    // The playing song goes on; the controller finds its new index.
    controller->syncPlaylist(controllerPaths(queue));
    storeQueueOrder();
    refreshPlayQueue();
    statusView->setStatus(utf8("✅ 播放队列已重排（%1 首）").arg(order.size()));
}

void MainWindow::playQueueRow(QListWidgetItem* item)
{
    if (!queueList || !controller || !item)
        return;
    const int row = queueList->row(item);
    if (row < 0 || row >= queue.size())
        return;
    const std::vector<std::string> paths = controllerPaths(queue);
    if (controller->playlistEquals(paths))
        controller->playIndex(row);
    else
        controller->setPlaylist(paths, row);
}

void MainWindow::showQueueMenu(const QPoint& position)
{
    const QListWidgetItem* clicked = queueList->itemAt(position);
    if (!clicked)
        return;
    const QString clickedPath = clicked->data(kPathRole).toString();
    QStringList songs;
    for (const QListWidgetItem* item : queueList->selectedItems()) {
        const QString path = item->data(kPathRole).toString();
        if (!path.isEmpty() && !songs.contains(path))
            songs.append(path);
    }
    if (songs.isEmpty() || !songs.contains(clickedPath))
        songs = QStringList{clickedPath};

    // The songs are kept as paths: a state snapshot may rebuild the rows while the menu
    // runs its own event loop.
    QMenu menu(this);
    menu.setStyleSheet(QLatin1String(kQueueMenuStyle));
    QMenu* addMenu = menu.addMenu(utf8("➕ 添加到歌单"));
    addMenu->setStyleSheet(QLatin1String(kQueueMenuStyle));
    const plist::Store& store = plist::Store::instance();
    if (store.lists.isEmpty()) {
        addMenu->addAction(utf8("（还没有歌单，先新建一个）"))->setEnabled(false);
    } else {
        for (const plist::UserList& list : store.lists) {
            const QString id = list.id;
            addMenu->addAction(QStringLiteral("%1 (%2)").arg(list.name).arg(list.songs.size()), this,
                               [this, id, songs] { addSongsToUserList(id, songs); });
        }
    }
    addMenu->addSeparator();
    addMenu->addAction(utf8("＋ 新建歌单并加入…"), this, [this, songs] { addSongsToNewUserList(songs); });
    menu.exec(queueList->viewport()->mapToGlobal(position));
}

void MainWindow::addSongsToUserList(const QString& listId, const QStringList& songs)
{
    const int added = plist::Store::instance().addSongs(listId, songs);
    if (added > 0)
        statusView->setStatus(utf8("✅ 已加入歌单 %1 首").arg(added));
    else
        statusView->setStatus(utf8("这些歌已经在歌单里了"));
}

void MainWindow::addSongsToNewUserList(const QStringList& songs)
{
    bool ok = false;
    const QString name = style::askText(this, utf8("新建歌单"), utf8("歌单名称："), utf8("我的歌单"), &ok);
    if (!ok || name.trimmed().isEmpty())
        return;
    const QString id = plist::Store::instance().create(name);
    if (id.isEmpty())
        return;
    plist::Store::instance().addSongs(id, songs);
    statusView->setStatus(utf8("✅ 已新建歌单「%1」并加入 %2 首").arg(name).arg(songs.size()));
}

void MainWindow::storeQueueOrder()
{
    if (!playlistView)
        return; // no library panel: no persistent queue to reorder
    playlistView->setPlaylistOrder(queue);
}

void MainWindow::enterFailedSong(const QString& path)
{
    if (!playlistView)
        return; // the failed-song list is the library panel's
    playlistView->addHardSong(path);
}

void MainWindow::leaveFailedSong(const QString& path)
{
    if (!playlistView)
        return; // the failed-song list is the library panel's
    if (!playlistView->hardSongs().contains(path))
        return;
    playlistView->removeHardSong(path);
    playlistView->refreshHardLabel();
}

void MainWindow::reloadLyricsFor(const QString&)
{
    if (!lyricsPanel)
        return; // no lyrics panel to load into
}

void MainWindow::contributeLocalLyrics(const QString&, const QString&)
{
    if (!lyricsPanel)
        return; // local lyrics are only ever loaded by the lyrics panel
}

void MainWindow::showLyricsPosition(double)
{
    if (!lyricsPanel && !lyricsWindow)
        return; // neither the panel nor the floating window exists
}

void MainWindow::showDefaultSaveFormat()
{
    if (!settingsPanel)
        return; // no settings page to show it on
}

} // namespace aurel

namespace aurel::detail {

QString saveExtensionFor(const QString& format, const QString& loadedPath)
{
    // The formats a "same as the source" save may keep; anything else becomes WAV.
    static const QStringList kSupport = {".wav", ".m4a", ".mp3", ".flac", ".ogg", ".aac", ".opus", ".wma"};
    if (format != QStringLiteral("同原格式"))
        return format;
    QString ext = format;
    const qsizetype dot = loadedPath.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        ext = loadedPath.mid(dot).toLower();
    return kSupport.contains(ext) ? ext : QStringLiteral(".wav");
}

} // namespace aurel::detail
