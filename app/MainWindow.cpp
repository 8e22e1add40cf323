#include "app/MainWindow.h"

#include "app/convert/ConvertPanel.h"
#include "app/library/FailedSongsFlow.h"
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
#include "app/queue/TransportFlow.h"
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

const char* const kHeaderTitle = "奥瑞 播放器 · 任意调律实时变调到 432Hz";

// A list file (or the data folder) refused a write: the path and the system's reason.
const char* const kListNotWritten = "⚠ 无法保存 %1：%2（改动仍保留，下次改动或退出时再试）";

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
    if (retryPass)
        retryPass->stop();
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

    // The queue, the songs picked in the library and the queue list, and the player
    // bar's transport.
    transport = new TransportFlow(*controller, {*libraryPanel, *queueList, *playerBar, *statusView},
                                  saveDir, this);

    // Added songs are measured in the background; the controller skips the ones whose
    // measurement is current.
    connect(libraryPanel, &LibraryPanel::filesAdded, this,
            [this](const QStringList& paths) { controller->preloadCache(controllerPaths(paths)); });
    // The "－" button and the clear button change the saved queue; the list follows
    // through queueChanged.
    connect(queueList, &PlayQueueList::removeRequested, libraryPanel, &LibraryPanel::removeFromQueue);
    connect(clearQueueButton, &QPushButton::clicked, libraryPanel, &LibraryPanel::askClearQueue);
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

    // A click on a timed lyric line jumps to it.
    connect(lyricsPanel, &LyricsPanel::lineActivated, this, [this](int ms) { controller->seekTo(ms / 1000.0); });
    connect(lyricsFeedback, &LyricsFeedbackFlow::statusChanged, statusView, &StatusView::showNotice);
    connect(lyricsContributor, &LyricsContributor::statusChanged, statusView, &StatusView::showNotice);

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

void MainWindow::saveTo(const QString& format, int bitrate)
{
    if (transport)
        transport->saveTo(format, bitrate);
}

QString MainWindow::lastSaveFormat() const
{
    return transport ? transport->lastSaveFormat() : QString();
}

void MainWindow::playSong(const QString& path)
{
    if (transport)
        transport->playSong(path);
}

void MainWindow::onStateChanged(const DisplayState& state)
{
    transport->showSong(state);
    failedSongs->noticeMeasurement(state);
    transport->showPlayback(state);
    followLyrics(state);
    // The settings page offers the format of the last save as the default.
    settingsPanel->setDefaultSaveFormat(transport->lastSaveFormat());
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

void MainWindow::onMeasurementFinished(const MeasurementReport& report)
{
    if (failedSongs)
        failedSongs->onMeasurementFinished(report);
}

void MainWindow::setupFailedSongRetry()
{
    retryPass = std::make_unique<RetryPass>();
    failedSongs = new FailedSongsFlow(*controller, {*libraryPanel, *statusView, *transport, *this}, *retryPass, this);
}

void MainWindow::retryHardSongs(bool force)
{
    if (failedSongs)
        failedSongs->retryHardSongs(force);
}

void MainWindow::setPlayQueue(const QStringList& paths, int start)
{
    if (transport)
        transport->setPlayQueue(paths, start);
}

} // namespace aurel
