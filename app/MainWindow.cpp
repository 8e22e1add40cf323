#include "app/MainWindow.h"

#include "app/convert/ConvertPanel.h"
#include "app/library/ListFileNotices.h"
#include "app/library/LibraryPanel.h"
#include "app/lyrics/LyricsContributor.h"
#include "app/lyrics/LyricsFeedbackFlow.h"
#include "app/online/NoticeCard.h"
#include "app/online/UpdateFlow.h"
#include "app/lyrics/LyricsLookup.h"
#include "app/lyrics/LyricsPanel.h"
#include "app/lyrics/LyricsWindow.h"
#include "app/queue/PlayQueueList.h"
#include "app/settings/SettingsPanel.h"
#include "app/share/LanShareService.h"
#include "app/share/ShareBar.h"
#include "app/share/ShareFolder.h"
#include "app/shell/PlayerBar.h"
#include "app/shell/ProgramTitle.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StatusView.h"
#include "app/shell/DarkDialogs.h"
#include "app/shell/Theme.h"
#include "app/shell/WindowTray.h"
#include "core/config/DeveloperSwitches.h"
#include "core/lan/CatalogueDocuments.h"
#include "core/lan/LanServer.h"
#include "core/library/PerSongSettings.h"
#include "core/playlists/Store.h"
#include "core/save/BatchOutputFolders.h"
#include "core/save/OutputFiles.h"
#include "core/save/SaveFormats.h"
#include "core/text/CFormat.h"
#include "core/text/Utf8Text.h"
#include "platform/settings/Settings.h"
#include "platform/ui/DarkCaption.h"
#include "core/online/NoticeChannel.h"
#include "core/online/OnlineService.h"
#include "core/online/SeenNotices.h"
#include "core/online/Updater.h"
#include "core/online/UsageReport.h"
#include "platform/ui/InstallerHandOver.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <thread>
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
constexpr int kLyricsWindowWidth = 520;
constexpr int kLyricsWindowHeight = 620;
// Local lyrics are offered for contribution after this much playing.
constexpr double kContributeAfterSeconds = 3.0;
constexpr int kUpdateCheckDelayMs = 4000;
constexpr int kHeartbeatDelayMs = 800;
// The failed-song list is re-measured soon after start, then every 10 minutes.
constexpr int kFirstRetryDelayMs = 5000;
constexpr int kRetryIntervalMs = 600000;
// The range a reference typed by hand must lie in, in Hz.
constexpr double kManualHzMin = 80;
constexpr double kManualHzMax = 2000;

const char* const kHeaderTitle = "奥瑞 播放器 · 任意调律实时变调到 432Hz";

// Status texts of the controller that the window reacts to.
// The status line while a song plays unshifted, with its reference in Hz.
const char* const kUnshiftedMeasured = "🔊 原样播放（实测 %sHz）";
const char* const kUnshiftedManual = "🔊 原样播放（手动指定 %sHz）";
// A list file (or the data folder) refused a write: the path and the system's reason.
const char* const kListNotWritten = "⚠ 无法保存 %1：%2（改动仍保留，下次改动或退出时再试）";
// How long the error of a song that cannot be played stays on show before the next
// song of the list starts.
constexpr int kShowFailureMs = 1500;

// Every boot line goes to standard error at once, so that a start that hangs or dies
// shows how far it came.
void bootLine(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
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

// A page of the play page's side tabs: vertical, 6 px from the tab bar, rows 4 px apart.
QVBoxLayout* sidePageLayout(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(4);
    return column;
}

QPushButton* headerButton(const char* text, const char* objectName, const char* tooltip, const char* style,
                          QWidget* parent)
{
    auto* button = new QPushButton(utf8(text), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setToolTip(utf8(tooltip));
    button->setStyleSheet(QLatin1String(style));
    return button;
}

// The controller takes paths as UTF-8, in queue order.
std::vector<std::string> controllerPaths(const QStringList& paths)
{
    std::vector<std::string> out;
    out.reserve(size_t(paths.size()));
    for (const QString& path : paths)
        out.push_back(path.toStdString());
    return out;
}

} // namespace

MainWindow::MainWindow(QWidget* parent, InstanceRule rule, std::unique_ptr<TrayHost> trayHost)
    : QMainWindow(parent)
    , instanceRule(rule)
{
    setWindowTitle(programTitle());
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
    // What killed saves and batches of earlier runs left in the save folder, the
    // batches' output folders and the private temporary folder goes; on a thread of its
    // own, as a folder may be slow to list.
    std::vector<std::string> outputFolders{saveDir.toStdString()};
    for (const QString& folder : rememberedBatchOutputFolders())
        if (folder != saveDir)
            outputFolders.push_back(folder.toStdString());
    std::thread([folders = std::move(outputFolders)] { sweepStaleSaveFiles(folders); }).detach();

    const ShareListen listen = ShareListen::from(switches());
    lanServer = new LanServer(listen.serverOptions(), this);
    shareService = std::make_unique<LanShareService>(*lanServer, listen);

    bootLine("[boot] ctor: pre-setupUi\n");
    setupUi();
    bootLine("[boot] ctor: post-setupUi\n");

    connectSignals();
    showListDamage();
    setupFailedSongRetry();
    bootLine("[boot] ctor: post-connectSignals\n");

    startSharing();
    setupTray(std::move(trayHost));
    bootLine("[boot] ctor: post-setupTray\n");
    setupOnlineServices();
}

MainWindow::~MainWindow()
{
    // A re-measurement pass still running takes no further song and reports nothing.
    if (hardRetryStop)
        hardRetryStop->store(true);
    if (tray)
        tray->remove();
    // A batch still converting finishes the songs in progress and takes no more before
    // the page it reports to goes.
    if (convertPanel)
        convertPanel->stopBatch();
    // The LAN service closes its sockets and ends its threads before the pages it logs
    // to go; the share bar goes before the service it shows.
    delete shareBar;
    shareBar = nullptr;
    shareService.reset();
    delete lanServer;
    lanServer = nullptr;
    // The controller stops its workers before the widgets that show its state go.
    controller.reset();
    // Changes of the lists that the disk refused so far get a last chance; what is
    // still refused is said on standard error, as no window is left to show it.
    if (libraryPanel)
        libraryPanel->writePendingLists();
    if (!duplicate)
        plist::Store::instance().writePending();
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

void MainWindow::setupTray(std::unique_ptr<TrayHost> trayHost)
{
    tray = new WindowTray(std::move(trayHost), this);
    connect(tray, &WindowTray::showWindowRequested, this, &MainWindow::bringToFront);
    connect(tray, &WindowTray::quitRequested, this, &MainWindow::quitProgram);
    tray->setUp();
}

bool MainWindow::quitProgram()
{
    if (quitting)
        return true;
    if (!listsMayBeLeft())
        return false;
    quitting = true;
    if (tray)
        tray->remove();
    // Queued, so that a close handler that chose to quit returns before Qt closes the
    // windows.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

bool MainWindow::listsMayBeLeft()
{
    // A second quit while the question is open (a signal) waits for its answer.
    if (askingAboutLists || duplicate || !libraryPanel)
        return !askingAboutLists;
    QList<WriteFailure> refused = libraryPanel->writePendingLists();
    if (const std::optional<WriteFailure> playlists = plist::Store::instance().writePending())
        refused.append(*playlists);
    if (refused.isEmpty())
        return true;
    askingAboutLists = true;
    const bool quitAnyway = askQuitWithUnsavedLists(this, refused);
    askingAboutLists = false;
    return quitAnyway;
}

void MainWindow::showListDamage()
{
    QList<ListDamage> damage = libraryPanel->listDamage();
    if (const std::optional<ListDamage>& playlists = plist::Store::instance().damage())
        damage.append(*playlists);
    if (!damage.isEmpty())
        statusView->showNoticeFor(listDamageText(damage), StatusView::kStartWarningMs);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (quitting) {
        // Qt 6's quit closes every window first; the program has decided to end, so
        // neither a question nor a refusal may stop it.
        event->accept();
        return;
    }
    if (!tray || !tray->present()) {
        // Nowhere to go on running: closing the window ends the program, other
        // top-level windows or not, unless the user keeps it for the unsaved lists.
        if (quitProgram())
            event->accept();
        else
            event->ignore();
        return;
    }
    switch (WindowTray::askOnClose(this)) {
    case WindowTray::CloseAnswer::ToTray:
        event->ignore();
        hide();
        tray->tellStillRunning();
        break;
    case WindowTray::CloseAnswer::Quit:
        if (quitProgram())
            event->accept();
        else
            event->ignore();
        break;
    case WindowTray::CloseAnswer::Stay:
        event->ignore();
        break;
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Best effort: where the window manager draws its own caption the request is
    // declined and its caption stays.
    DarkCaption::create()->apply(windowHandle());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QMainWindow::dragEnterEvent(event);
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls() || !libraryPanel) {
        QMainWindow::dropEvent(event);
        return;
    }
    libraryPanel->addDroppedUrls(event->mimeData()->urls());
    event->acceptProposedAction();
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
    central->setStyleSheet(QLatin1String(theme::kCentral));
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
    title->setStyleSheet(QLatin1String(theme::kHeaderTitle));
    header->addWidget(title);
    header->addStretch();
    webButton = headerButton("🌐 官网", "webButton", "打开奥瑞播放器官网", theme::kWebButton, central);
    header->addWidget(webButton);
    updateButton = headerButton("🔄 更新", "updateButton", "检查新版本", theme::kUpdateButton, central);
    header->addWidget(updateButton);
    root->addLayout(header);
    root->addWidget(setupShareBar(central));

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    libraryPanel = new LibraryPanel(splitter);
    libraryPanel->setMinimumWidth(kLibraryMinWidth);
    splitter->addWidget(libraryPanel);

    auto* right = new QWidget(splitter);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(12, 0, 0, 0);
    auto* mainTabs = new QTabWidget(right);
    mainTabs->setObjectName(QStringLiteral("mainTabs"));
    mainTabs->setStyleSheet(QLatin1String(theme::kMainTabs));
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
    sideTabs->setStyleSheet(QLatin1String(theme::kSideTabs));

    auto* queuePage = new QWidget(sideTabs);
    QVBoxLayout* queueColumn = sidePageLayout(queuePage);
    auto* queueRow = new QHBoxLayout();
    auto* queueTitle = new QLabel(utf8("▶ 当前播放队列（双击切换）"), queuePage);
    queueTitle->setStyleSheet(QLatin1String(theme::kQueueTitle));
    queueRow->addWidget(queueTitle, 1);
    clearQueueButton = new QPushButton(utf8("🗑 清空队列"), queuePage);
    clearQueueButton->setObjectName(QStringLiteral("clearQueueButton"));
    clearQueueButton->setCursor(Qt::PointingHandCursor);
    clearQueueButton->setToolTip(utf8("一键清空播放队列（持久化）"));
    clearQueueButton->setStyleSheet(QLatin1String(theme::kClearQueueButton));
    queueRow->addWidget(clearQueueButton);
    queueColumn->addLayout(queueRow);
    queueList = new PlayQueueList(queuePage);
    queueColumn->addWidget(queueList, 1);
    sideTabs->addTab(queuePage, utf8("🎵 播放队列"));

    // The lyrics tab: its hint row with the floating window's button, then the panel
    // with the current song's lyrics.
    auto* lyricsPage = new QWidget(sideTabs);
    lyricsPage->setObjectName(QStringLiteral("lyricsPage"));
    QVBoxLayout* lyricsColumn = sidePageLayout(lyricsPage);
    auto* lyricsRow = new QHBoxLayout();
    auto* lyricsHint = new QLabel(utf8("歌词来源：同目录同名 .lrc 优先，其次音频内嵌歌词"), lyricsPage);
    lyricsHint->setStyleSheet(QLatin1String(theme::kLyricsHint));
    lyricsRow->addWidget(lyricsHint, 1);
    auto* lyricsWindowButton = new QPushButton(utf8("🎼 悬浮歌词窗口"), lyricsPage);
    lyricsWindowButton->setObjectName(QStringLiteral("lyricsWindowButton"));
    lyricsWindowButton->setCursor(Qt::PointingHandCursor);
    lyricsWindowButton->setToolTip(utf8("弹出独立歌词窗口（可置顶、可调字号），适合边听边看"));
    lyricsWindowButton->setStyleSheet(QLatin1String(theme::kLyricsWindowButton));
    connect(lyricsWindowButton, &QPushButton::clicked, this, &MainWindow::showLyricsWindow);
    lyricsRow->addWidget(lyricsWindowButton);
    lyricsColumn->addLayout(lyricsRow);
    lyricsPanel = new LyricsPanel(lyricsPage);
    lyricsColumn->addWidget(lyricsPanel, 1);
    lyricsLookup = new LyricsLookup(lyricsPanel, this);
    lyricsFeedback = new LyricsFeedbackFlow(this);
    lyricsContributor = new LyricsContributor(this);
    connect(lyricsPanel, &LyricsPanel::feedbackRequested, this, &MainWindow::showLyricFeedback);
    sideTabs->addTab(lyricsPage, utf8("📃 歌词"));

    playColumn->addWidget(sideTabs, 3);
    playerBar = new PlayerBar(playPage);
    playColumn->addWidget(playerBar, 0);
    mainTabs->addTab(playPage, utf8("▶ 播放"));

    convertPanel = new ConvertPanel(mainTabs);
    mainTabs->addTab(convertPanel, utf8("🎼 批量转换"));
    settingsPanel = new SettingsPanel(mainTabs);
    mainTabs->addTab(settingsPanel, utf8("⚙️ 设置"));

    setCentralWidget(central);
}

void MainWindow::connectSignals()
{
    controller = PlayerController::create();
    // A batch takes the file estimates the player made of its songs instead of making them again.
    convertPanel->setKnownEstimates(controller->knownEstimates());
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
        libraryPanel->setMeasuredPitches(pitches);
    });

    // Every library song is measured in the background (the ones already measured or
    // failed unchanged are skipped), so pitch labels and later starts find results.
    controller->preloadCache(controllerPaths(libraryPanel->allFiles()));

    // The queue list flags the controller's entry when it plays a list of two or more;
    // a single song's row is found by its path when its snapshot arrives.
    queueList->setPlayingEntrySource([this] {
        const DisplayState state = controller->state();
        return state.playlistSize > 1 && state.index >= 0 ? state.index : -1;
    });
    // The window plays the library panel's saved queue; the controller's own list stays
    // empty until a song is played or the queue changes.
    queue = libraryPanel->queue();
    queueList->showSongs(queue);

    connect(libraryPanel, &LibraryPanel::songSelected, this, &MainWindow::playSong);
    connect(libraryPanel, &LibraryPanel::playSelectedRequested, this, [this](const QStringList& paths) {
        if (paths.isEmpty())
            return;
        unplayableSkip.userStepped(1); // a list to listen to: a broken song is passed over
        setPlayQueue(paths, 0);
        queueIsSaved = true; // "▶ 播放选中" made the selection the saved queue
    });
    connect(libraryPanel, &LibraryPanel::userListPlayRequested, this, &MainWindow::playUserList);
    // Added songs are measured in the background; the controller skips the ones whose
    // measurement is current.
    connect(libraryPanel, &LibraryPanel::filesAdded, this,
            [this](const QStringList& paths) { controller->preloadCache(controllerPaths(paths)); });
    connect(queueList, &PlayQueueList::rowsReordered, this, &MainWindow::reorderQueue);
    connect(queueList, &QListWidget::itemDoubleClicked, this, &MainWindow::playQueueRow);
    // The "－" button and the clear button change the saved queue; the list follows
    // through queueChanged.
    connect(queueList, &PlayQueueList::removeRequested, libraryPanel, &LibraryPanel::removeFromQueue);
    connect(clearQueueButton, &QPushButton::clicked, libraryPanel, &LibraryPanel::clearQueue);
    connect(queueList, &PlayQueueList::statusMessage, statusView, &StatusView::showNotice);
    connect(queueList, &PlayQueueList::userListsEdited, libraryPanel, &LibraryPanel::followUserListChanges);
    connect(libraryPanel, &LibraryPanel::statusNotice, statusView, &StatusView::showNotice);
    // A list the disk refused: the user hears it once per file and cause; the change
    // stays in memory and is written with the next change or at quit.
    auto tellRefusedWrite = [this](const QString& path, const QString& reason) {
        statusView->showNotice(
            utf8(kListNotWritten).arg(QDir::toNativeSeparators(path), reason));
    };
    connect(libraryPanel, &LibraryPanel::listWriteFailed, this, tellRefusedWrite);
    connect(&plist::Store::instance(), &plist::Store::writeFailed, this, tellRefusedWrite);
    connect(libraryPanel, &LibraryPanel::queueChanged, this, &MainWindow::followSavedQueue);
    connect(libraryPanel, &LibraryPanel::libraryChanged, this, &MainWindow::followSavedQueue);

    // The player bar's requests go straight to the controller. The controller lives as
    // long as the window, and every call happens on the GUI thread.
    connect(playerBar, &PlayerBar::togglePlayRequested, this, &MainWindow::togglePlay);
    connect(playerBar, &PlayerBar::toggleModeRequested, this, [this] {
        // The song restarts from its measurement, not from a reference given by hand.
        manualReferenceSong.clear();
        controller->toggleOriginalMode();
    });
    connect(playerBar, &PlayerBar::prevRequested, this, [this] { stepInQueue(-1); });
    connect(playerBar, &PlayerBar::nextRequested, this, [this] { stepInQueue(1); });
    connect(playerBar, &PlayerBar::modeCycleRequested, this, &MainWindow::onModeCycle);
    connect(playerBar, &PlayerBar::seekRequested, this, [this](double seconds) { controller->seekTo(seconds); });
    connect(playerBar, &PlayerBar::saveRequested, this,
            [this](const QString& format, int bitrate) { saveTo(format, bitrate); });
    connect(playerBar, &PlayerBar::openSaveDirRequested, this, &MainWindow::openSaveDir);
    // A click on a timed lyric line jumps to it.
    connect(lyricsPanel, &LyricsPanel::lineActivated, this, [this](int ms) { controller->seekTo(ms / 1000.0); });
    connect(lyricsFeedback, &LyricsFeedbackFlow::statusChanged, statusView, &StatusView::showNotice);
    connect(lyricsContributor, &LyricsContributor::statusChanged, statusView, &StatusView::showNotice);

    goOnTimer = new QTimer(this);
    goOnTimer->setObjectName(QStringLiteral("goOnTimer"));
    goOnTimer->setSingleShot(true);
    goOnTimer->setInterval(kShowFailureMs);
    connect(goOnTimer, &QTimer::timeout, this, [this] {
        // Only while the failed song is still what the controller shows: the user may
        // have picked another meanwhile.
        const DisplayState now = controller->state();
        if (now.state != PlayState::Error || QString::fromStdString(now.path) != failedSong)
            return;
        if (unplayableSkip.step() < 0)
            controller->playPrev();
        else
            controller->playNext();
    });

    connectSharing();
}

ShareBar* MainWindow::setupShareBar(QWidget* parent)
{
    shareBar = new ShareBar(
        *shareService,
        [this] {
            return ShareBar::CatalogueCounts{int(libraryPanel ? libraryPanel->allFiles().size() : 0),
                                             int(plist::Store::instance().lists.size())};
        },
        parent);
    shareBar->setObjectName(QStringLiteral("shareBar"));
    return shareBar;
}

void MainWindow::connectSharing()
{
    syncShareCatalog();
    // The catalogue follows the library and every user playlist, whichever view
    // changed them.
    connect(libraryPanel, &LibraryPanel::libraryChanged, this, &MainWindow::syncShareCatalog);
    connect(&plist::Store::instance(), &plist::Store::changed, this, &MainWindow::syncShareCatalog);

    connect(settingsPanel, &SettingsPanel::shareToggleRequested, this, &MainWindow::switchSharing);
    connect(settingsPanel, &SettingsPanel::shareDirChanged, this, &MainWindow::changeShareDir);
    connect(shareBar, &ShareBar::runningChanged, settingsPanel, &SettingsPanel::setShareRunning);
    // Lines come from the server's threads as well (queued then); a line may quote a
    // name that a phone chose, which the page shows as plain text. A line still queued
    // while the window is destroyed finds the bar gone.
    connect(lanServer, &LanServer::logMessage, this, [this](const QString& line) {
        settingsPanel->appendShareLog(line);
        if (shareBar)
            shareBar->refresh();
    });
}

void MainWindow::startSharing()
{
    const QString dir = initialShareDir();
    lanServer->setSharedFolder(dir);
    settingsPanel->setShareDirText(dir);
    // A port held by another program is told on the bar and in the log; the bar's button
    // tries again.
    shareBar->autoStart();
}

void MainWindow::syncShareCatalog()
{
    aurel::syncShareCatalog(*lanServer, libraryPanel->allFiles(), plist::Store::instance().lists);
    shareBar->refresh(); // the bar counts the songs and playlists
}

void MainWindow::switchSharing(bool on)
{
    if (!on) {
        shareService->stop();
    } else if (!shareService->start(kShareHttpPort, kShareDiscoveryPort)) {
        QMessageBox::warning(this, utf8("共享"), utf8("收歌服务启动失败（8000 端口被占用？）"));
    }
    settingsPanel->setShareRunning(shareService->isRunning());
    shareBar->refresh();
}

void MainWindow::changeShareDir(const QString& dir)
{
    openSettings()->setValue(QStringLiteral("shareDir"), dir);
    lanServer->setSharedFolder(dir);
    syncShareCatalog();
    if (shareService->isRunning())
        QMessageBox::information(this, utf8("共享"), utf8("共享目录已更新，手机端刷新即可看到新歌曲"));
}

void MainWindow::setupOnlineServices()
{
    updater = new Updater(this);
    updateFlow = new UpdateFlow(updateButton, this, updater, InstallerHandOver::create(), this);
    connect(updateButton, &QPushButton::clicked, updateFlow, [this] { updateFlow->startUpdateCheck(false); });
    connect(updateFlow, &UpdateFlow::quitRequested, this, &MainWindow::quitProgram);
    QTimer::singleShot(kUpdateCheckDelayMs, Qt::CoarseTimer, this, [this] { updateFlow->startUpdateCheck(true); });

    QTimer::singleShot(kHeartbeatDelayMs, Qt::PreciseTimer, this, [] { usage::heartbeatReport(); });

    // Without a site to open the button would do nothing; it is shown disabled then.
    webButton->setEnabled(online::serviceUrl(online::serviceSetting(online::kWebBaseKey), QStringLiteral("/")).isValid());
    connect(webButton, &QPushButton::clicked, this, &MainWindow::openWebSite);

    noticeCard = new NoticeCard(this);
    connect(noticeCard, &NoticeCard::dismissed, this, &MainWindow::markNotice);
    noticeChannel = new NoticeChannel(this);
    connect(noticeChannel, &NoticeChannel::noticesOffered, this, &MainWindow::handleNotices);
    noticeChannel->start();
}

void MainWindow::handleNotices(const QJsonArray& offered)
{
    // One notice at a time; an offer while one is on screen is dropped, not queued.
    if (!noticeCard || offered.isEmpty() || noticeCard->isVisible())
        return;
    const QJsonObject notice = notices::pickNotice(offered, notices::seenNotices());
    if (notice.isEmpty())
        return;
    noticeCard->showNotice(notice);
    noticeCard->moveToCorner();
}

void MainWindow::markNotice(const QString& id, bool opened)
{
    notices::rememberNotice(id);
    if (!opened || !noticeCard)
        return;
    const QUrl link(noticeCard->property("url").toString(), QUrl::TolerantMode);
    if (online::isWebAddress(link))
        QDesktopServices::openUrl(link);
}

void MainWindow::openWebSite()
{
    const QUrl site = online::serviceUrl(online::serviceSetting(online::kWebBaseKey), QStringLiteral("/"));
    if (site.isValid())
        QDesktopServices::openUrl(site);
}

void MainWindow::togglePlay()
{
    const DisplayState now = controller->state();
    if (now.path.empty() && !queue.isEmpty()) {
        // Nothing loaded (the program has just started): the saved queue plays.
        unplayableSkip.userStepped(1);
        manualReferenceSong.clear();
        controller->setPlaylist(controllerPaths(queue), 0);
        return;
    }
    controller->togglePlayPause();
}

void MainWindow::stepInQueue(int step)
{
    unplayableSkip.userStepped(step);
    manualReferenceSong.clear();
    const std::vector<std::string> paths = controllerPaths(queue);
    if (queue.isEmpty() || controller->playlistEquals(paths)) {
        if (step < 0)
            controller->playPrev();
        else
            controller->playNext();
        return;
    }
    // The controller plays no list (nothing loaded yet, or a single song): the queue
    // becomes its list, from the neighbour of the song shown when it is queued, else
    // from the queue's first (next) or last (previous) song.
    const int count = int(queue.size());
    const int at = int(queue.indexOf(QString::fromStdString(controller->state().path)));
    const int target = at >= 0 ? (at + step + count) % count : (step < 0 ? count - 1 : 0);
    controller->setPlaylist(paths, target);
}

void MainWindow::followSavedQueue()
{
    // A song added, removed, the queue cleared or replaced, the library changed.
    queue = libraryPanel->queue();
    queueIsSaved = true;
    controller->syncPlaylist(controllerPaths(queue));
    queueList->showSongs(queue);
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
    unplayableSkip.userPicked();
    manualReferenceSong.clear();
    // The user's own choices for the song come first (see PerSongSettings).
    if (perSong::ignoresMeasurement(path)) {
        controller->selectSongIgnored(path.toStdString());
        return;
    }
    if (const double userHz = perSong::userReferenceHz(path); userHz > 0) {
        manualReferenceSong = path;
        controller->selectSongWithHz(path.toStdString(), userHz);
        return;
    }

    const bool fromOtherList = !queueIsSaved;
    if (fromOtherList) {
        // Another list plays as the queue (a user playlist): a song picked in the library
        // goes to the saved queue, and that list never reaches queue.json.
        queue = libraryPanel->queue();
        queueIsSaved = true;
    }
    const int i = int(queue.indexOf(path));
    if (i < 0) {
        // A song from outside the queue jumps to its head.
        queue.prepend(path);
        controller->setPlaylist(controllerPaths(queue), 0);
        libraryPanel->setQueueOrder(queue);
        queueList->showSongs(queue);
        queueList->selectHead();
        statusView->showNotice(utf8("🎵 已空降播放队列第一位：%1").arg(QFileInfo(path).fileName()));
        return;
    }

    const std::vector<std::string> paths = controllerPaths(queue);
    if (controller->playlistEquals(paths))
        controller->playIndex(i);
    else
        controller->setPlaylist(paths, i);
    if (fromOtherList)
        queueList->showSongs(queue);
    queueList->markPicked(i);
}

void MainWindow::onStateChanged(const DisplayState& state)
{
    statusView->setSongName(songLine(state));
    queueList->markPlaying(QString::fromStdString(state.path), state.index, state.playlistSize);
    noticeMeasurement(state);
    showStatus(state);
    goOnAfterFailure(state);
    showOnPlayerBar(state);
    followLyrics(state);
    // The settings page offers the format of the last save as the default.
    settingsPanel->setDefaultSaveFormat(lastSaveExt);
}

void MainWindow::followLyrics(const DisplayState& state)
{
    const QString path = QString::fromStdString(state.path);
    if (path != lyricsPath) {
        // A new current song: its lyrics load (local first, then the cache or the
        // service), and its local lyrics may be offered once again.
        lyricsPath = path;
        lyricsContributed = false;
        localLrcText = lyricsLookup->reload(path);
    }
    if (!lyricsContributed && !localLrcText.isEmpty() && state.state == PlayState::Playing
        && state.position >= kContributeAfterSeconds) {
        lyricsContributed = true;
        lyricsContributor->offer(lyricsPath, localLrcText);
    }
    lyricsPanel->setPosition(state.position);
    if (lyricsWindow && lyricsWindow->isVisible())
        lyricsWindow->setPosition(state.position);
}

void MainWindow::showLyricsWindow()
{
    if (!lyricsWindow) {
        lyricsWindow = new LyricsWindow(this);
        connect(lyricsWindow, &LyricsWindow::seekRequested, this, [this](double seconds) { controller->seekTo(seconds); });
        connect(lyricsWindow, &LyricsWindow::feedbackRequested, this, &MainWindow::showLyricFeedback);
        if (!lyricsWindow->restoreGeometryFromSettings())
            lyricsWindow->resize(kLyricsWindowWidth, kLyricsWindowHeight);
        lyricsLookup->showAlsoIn(lyricsWindow);
        localLrcText = lyricsLookup->reload(lyricsPath);
        lyricsWindow->setPosition(controller->state().position);
    }
    // Closing the window only hides it: the same one comes back.
    lyricsWindow->show();
    lyricsWindow->raise();
    lyricsWindow->activateWindow();
}

void MainWindow::showLyricFeedback()
{
    lyricsFeedback->ask(lyricsPath);
}

QString MainWindow::songLine(const DisplayState& state) const
{
    const QString name = QFileInfo(QString::fromStdString(state.path)).fileName();
    if (name.isEmpty())
        return utf8("未选择歌曲");
    // One arg call for all values: a "%2" in a file name is shown as it is, never
    // replaced by the next value.
    if (state.playlistSize == 1)
        return utf8("%1（单曲 · 播放队列 %2 首不变）").arg(name, QString::number(queue.size()));
    // An index outside the controller's list is "not in the list": the name alone.
    if (state.playlistSize >= 2 && state.index >= 0 && state.index < state.playlistSize)
        return utf8("%1（%2/%3）").arg(name, QString::number(state.index + 1), QString::number(state.playlistSize));
    return name;
}

void MainWindow::noticeMeasurement(const DisplayState& state)
{
    // A song shown re-tuned or at 432 Hz has a reference now.
    if (state.path.empty() || !(state.outcome == MeasurementOutcome::Shifted
                                || state.outcome == MeasurementOutcome::PassedThrough432))
        return;
    leaveFailedSong(QString::fromStdString(state.path));
}

void MainWindow::onMeasurementFinished(const MeasurementReport& report)
{
    const QString path = QString::fromStdString(report.path);
    if (report.outcome == MeasurementOutcome::Failed) {
        // A song that fails again the same way is handed over once.
        if (seenFailures.firstSighting(path, QString::fromStdString(report.reason))
            && !perSong::ignoresMeasurement(path)) {
            libraryPanel->addFailedSong(path);
            retryHardSongs(false); // a newly listed song gets its thorough pass
        }
    } else if (report.outcome == MeasurementOutcome::Shifted || report.outcome == MeasurementOutcome::PassedThrough432) {
        leaveFailedSong(path);
    }
}

void MainWindow::leaveFailedSong(const QString& path)
{
    seenFailures.forget(path);
    if (libraryPanel->failedSongs().contains(path)) {
        libraryPanel->removeFailedSong(path);
        libraryPanel->refreshFailedSongBanner();
    }
}

void MainWindow::setupFailedSongRetry()
{
    QTimer::singleShot(kFirstRetryDelayMs, this, [this] { retryHardSongs(false); });
    hardRetryTimer = new QTimer(this);
    hardRetryTimer->setInterval(kRetryIntervalMs);
    connect(hardRetryTimer, &QTimer::timeout, this, [this] { retryHardSongs(false); });
    hardRetryTimer->start();
    connect(libraryPanel, &LibraryPanel::failedSongsRetryRequested, this, [this] { retryHardSongs(true); });
    connect(libraryPanel, &LibraryPanel::failedSongManualHzRequested, this, &MainWindow::askManualHz);
    connect(libraryPanel, &LibraryPanel::failedSongIgnoreRequested, this, &MainWindow::ignoreFailedSong);
}

void MainWindow::retryHardSongs(bool force)
{
    if (hardRetryBusy || !libraryPanel)
        return;
    const QStringList listed = libraryPanel->failedSongs();
    if (listed.isEmpty())
        return;
    QStringList candidates;
    for (const QString& path : listed)
        if (force || !perSong::triedInRetryPass(path))
            candidates << path;
    if (candidates.isEmpty()) {
        showRetryStatus(utf8("ℹ️ 疑难曲目都已测过一轮；请在疑难条里选「手动指定频率」或「忽略（原样播放）」"));
        return;
    }
    hardRetryBusy = true;
    showRetryStatus(utf8("🔍 疑难曲目全方位检测中（%1 首）...").arg(candidates.size()));
    hardRetryStop = startRetryPass(candidates, this, [this](const QList<HardResult>& results) { onRetryFinished(results); });
}

void MainWindow::onRetryFinished(const QList<HardResult>& results)
{
    int measured = 0;
    for (const HardResult& result : results) {
        perSong::markRetryPass(result.path);
        if (result.hz > 0) {
            ++measured;
            seenFailures.forget(result.path);
            libraryPanel->removeFailedSong(result.path);
            // The cache's change notification gives the song's tag its pitch.
            controller->recordMeasurement(result.path.toStdString(), result.hz, result.confidence);
        } else {
            perSong::setFailureReason(result.path, result.reason);
        }
    }
    hardRetryBusy = false;
    showRetryStatus(utf8("✅ 疑难重测完成：%1/%2 首已检测成功，其余已记录原因等待你处理（点击疑难条选择）")
                              .arg(measured)
                              .arg(results.size()));
    libraryPanel->refreshFailedSongBanner(); // the tool tip names the new reasons
}

void MainWindow::showRetryStatus(const QString& text)
{
    // A pass started by a timer or a new failure must not cover the error of the song
    // that is on show.
    if (controller->state().state == PlayState::Error)
        return;
    statusView->setStatus(text);
}

void MainWindow::askManualHz(const QString& path)
{
    bool accepted = false;
    const QString text = style::askText(
        this, utf8("手动指定基准频率"),
        utf8("该曲自动检测未成功，请手动输入基准频率（Hz）\n常见参考：432 / 440 / 442.5 / 415.3 / 466.2\n"
             "将按该频率变调到 432Hz 播放"),
        QStringLiteral("432"), &accepted);
    if (!accepted)
        return;
    const detail::ManualHz manual = detail::parseManualHz(text);
    if (!manual.refusal.isEmpty()) {
        statusView->setStatus(manual.refusal);
        return;
    }
    perSong::setUserReferenceHz(path, manual.hz);
    seenFailures.forget(path);
    libraryPanel->removeFailedSong(path);
    manualReferenceSong = path;
    controller->selectSongWithHz(path.toStdString(), manual.hz);
    statusView->setStatus(
        QString::fromStdString(cformat("✅ 已手动指定 %.1fHz，按该频率变调到 432Hz", manual.hz)));
}

void MainWindow::ignoreFailedSong(const QString& path)
{
    perSong::setIgnoresMeasurement(path);
    seenFailures.forget(path);
    libraryPanel->removeFailedSong(path);
    manualReferenceSong.clear();
    controller->selectSongIgnored(path.toStdString());
    statusView->setStatus(utf8("🚫 已忽略检测：该曲以后原样播放"));
}

void MainWindow::showStatus(const DisplayState& state)
{
    const QString message = QString::fromStdString(state.message);
    const PlayState playState = state.state;
    if (playState == PlayState::Error) {
        statusView->setErrorStatus(message);
        return;
    }
    // Unshifted playback is what the sink plays, whatever shift the measurement's text
    // names; the reference is the one the song would be re-tuned from.
    const bool heard = playState == PlayState::Playing || playState == PlayState::Paused;
    if (!state.originalMode || !heard || !(state.refHz > 0)) {
        statusView->setStatus(message);
        return;
    }
    const bool manual = !manualReferenceSong.isEmpty() && manualReferenceSong == QString::fromStdString(state.path);
    const std::string hz = cformat("%.1f", state.refHz);
    statusView->setStatus(QString::fromStdString(cformat(manual ? kUnshiftedManual : kUnshiftedMeasured, hz.c_str())));
}

void MainWindow::goOnAfterFailure(const DisplayState& state)
{
    const PlayState playState = state.state;
    const UnplayableSongSkip::Action action = unplayableSkip.onSnapshot(
        playState == PlayState::Playing, state.position, playState == PlayState::Error && state.songUnplayable,
        state.playlistSize);
    if (action != UnplayableSongSkip::Action::GoOn)
        return;
    failedSong = QString::fromStdString(state.path);
    goOnTimer->start();
}

void MainWindow::showOnPlayerBar(const DisplayState& state)
{
    const QString path = QString::fromStdString(state.path);
    // Paused shows the play button too: "⏸ 暂停" only while the song plays.
    playerBar->setPlayingState(state.state == PlayState::Playing);
    playerBar->setModeState(state.originalMode);
    // A song that failed to play has nothing to save or seek in.
    playerBar->setHasSong(state.state != PlayState::Stopped && state.state != PlayState::Error && !path.isEmpty());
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

void MainWindow::setPlayQueue(const QStringList& paths, int start)
{
    if (!controller)
        return;
    manualReferenceSong.clear();
    queue = paths;
    queueIsSaved = false;
    controller->setPlaylist(controllerPaths(queue), start);
    queueList->showSongs(queue);
}

void MainWindow::playUserList(const QStringList& paths, int index)
{
    if (paths.isEmpty())
        return;
    const int count = int(paths.size());
    unplayableSkip.userPicked(); // a double-click on the song
    setPlayQueue(paths, std::clamp(index, 0, count - 1));
    statusView->showNotice(utf8("🎧 歌单已载入播放队列（%1 首）").arg(count));
}

void MainWindow::reorderQueue(const QStringList& order)
{
    if (order == queue)
        return; // dropped where it was
    queue = order;
    // The playing song goes on; the controller finds its new index.
    controller->syncPlaylist(controllerPaths(queue));
    // A user playlist played as the queue is reordered for this playing only.
    if (queueIsSaved)
        libraryPanel->setQueueOrder(queue);
    queueList->showSongs(queue);
    statusView->showNotice(utf8("✅ 播放队列已重排（%1 首）").arg(order.size()));
}

void MainWindow::playQueueRow(QListWidgetItem* item)
{
    if (!item)
        return;
    const int row = queueList->row(item);
    if (row < 0 || row >= queue.size())
        return;
    unplayableSkip.userPicked();
    manualReferenceSong.clear();
    const std::vector<std::string> paths = controllerPaths(queue);
    if (controller->playlistEquals(paths))
        controller->playIndex(row);
    else
        controller->setPlaylist(paths, row);
}

} // namespace aurel

namespace aurel::detail {

QString saveExtensionFor(const QString& format, const QString& loadedPath)
{
    // A "same as the source" save keeps one of the save formats; anything else becomes WAV.
    if (format != utf8(kSameFormatChoice))
        return format;
    QString ext = format;
    const qsizetype dot = loadedPath.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        ext = loadedPath.mid(dot).toLower();
    const bool kept = std::any_of(kSaveFormats.begin(), kSaveFormats.end(),
                                  [&ext](const char* saved) { return ext == QLatin1String(saved); });
    return kept ? ext : QString::fromLatin1(kFallbackSaveFormat);
}

ManualHz parseManualHz(const QString& text)
{
    bool ok = false;
    const double typed = text.trimmed().toDouble(&ok); // QString reads the C locale
    if (!ok || !std::isfinite(typed))
        return {0, QString::fromUtf8("⚠️ 无法识别的频率：请输入数字（Hz），例如 440；未作更改")};
    const double hz = std::round(typed * 10) / 10;
    if (hz < kManualHzMin || hz > kManualHzMax)
        return {0, QString::fromUtf8("⚠️ 基准频率须在 80～2000Hz 之间；未作更改")};
    return {hz, {}};
}

} // namespace aurel::detail
