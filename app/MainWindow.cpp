#include "app/MainWindow.h"

#include "app/convert/ConvertPanel.h"
#include "app/library/FailedSongsFlow.h"
#include "app/library/ListFileNotices.h"
#include "app/library/LibraryPanel.h"
#include "app/lyrics/LyricsFlow.h"
#include "app/online/NoticeCard.h"
#include "app/online/OnlineFlow.h"
#include "app/lyrics/LyricsPanel.h"
#include "app/queue/PlayQueueList.h"
#include "app/queue/TransportFlow.h"
#include "app/services/Application.h"
#include "app/services/RetryPass.h"
#include "app/services/lyrics/LyricsOffers.h"
#include "app/settings/SettingsPanel.h"
#include "app/share/ShareBar.h"
#include "app/share/SharingFlow.h"
#include "app/shell/PlayerBar.h"
#include "app/shell/ProgramTitle.h"
#include "app/shell/StatusView.h"
#include "app/shell/DarkDialogs.h"
#include "app/shell/Theme.h"
#include "app/shell/WindowTray.h"
#include "core/library/PerSongSettings.h"
#include "core/playlists/Store.h"
#include "core/save/SaveFormats.h"
#include "core/text/CFormat.h"
#include "core/text/Utf8Text.h"
#include "platform/ui/DarkCaption.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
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

MainWindow::MainWindow(Application& application, std::unique_ptr<TrayHost> trayHost, QWidget* parent)
    : QMainWindow(parent)
    , services(application)
{
    setWindowTitle(programTitle());
    setWindowIcon(QIcon(QString::fromLatin1(kAppIconResource)));
    setAcceptDrops(true);
    resize(kInitialWidth, kInitialHeight);

    if (services.isDuplicate()) {
        duplicate = true;
        // The event loop ends as soon as it starts; the running instance has been asked
        // to come to the front.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return;
    }
    controller = &services.controller();
    connect(&services, &Application::activationRequested, this, &MainWindow::bringToFront);

    saveDir = Application::saveFolder();

    bootLine("[boot] ctor: pre-setupUi\n");
    setupUi();
    bootLine("[boot] ctor: post-setupUi\n");

    connectSignals();
    showListDamage();
    setupFailedSongRetry();
    bootLine("[boot] ctor: post-connectSignals\n");

    sharing->start();
    setupTray(std::move(trayHost));
    bootLine("[boot] ctor: post-setupTray\n");
    // The notice card is made last, so that it stands above every other child.
    noticeCard = new NoticeCard(this);
    online = new OnlineFlow(services, updateButton, webButton, noticeCard, this);
    connect(online, &OnlineFlow::quitRequested, this, &MainWindow::quitProgram);
}

MainWindow::~MainWindow()
{
    if (tray)
        tray->remove();
    // A batch still converting finishes the songs in progress and takes no more before
    // the page it reports to goes.
    if (convertPanel)
        convertPanel->stopBatch();
    // The share bar goes before the service it shows; then the services stop (the LAN
    // service closes its sockets and ends its threads, the controller stops its
    // workers, the lists get their last write) before the widgets they report to go.
    delete shareBar;
    services.stop();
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
    if (const std::optional<WriteFailure> playlists = services.playlists().writePending())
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
    if (const std::optional<ListDamage>& playlists = services.playlists().damage())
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

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The notice card keeps its place in the bottom-right corner as the window changes.
    if (noticeCard && noticeCard->isVisible())
        noticeCard->moveToCorner();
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
    sharing = new SharingFlow(services, this);
    shareBar = sharing->makeShareBar(central);
    root->addWidget(shareBar);

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    libraryPanel = new LibraryPanel(services.library(), splitter);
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
    queueList = new PlayQueueList(services.playlists(), queuePage);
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
    lyricsRow->addWidget(lyricsWindowButton);
    lyricsColumn->addLayout(lyricsRow);
    auto* lyricsPanel = new LyricsPanel(lyricsPage);
    lyricsColumn->addWidget(lyricsPanel, 1);
    lyrics = new LyricsFlow(services, *lyricsPanel, this);
    connect(lyricsWindowButton, &QPushButton::clicked, lyrics, &LyricsFlow::showWindow);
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
    // A batch takes the file estimates the player made of its songs instead of making them again.
    convertPanel->setKnownEstimates(controller->knownEstimates());
    // Snapshots arrive on the GUI thread, one queued call each, in publication order.
    controller->setStateCallback([this](const DisplayState& state) { onStateChanged(state); });
    // Every song's precise measurement, playing or not, reaches the failed-song list.
    controller->setMeasurementCallback([this](const MeasurementReport& report) { onMeasurementFinished(report); });
    // The library's pitch tags follow the measurement cache as it changes.
    // A measurement that found no usable reference says so in its row: the song plays as
    // recorded and is not measured again.
    controller->setPitchesCallback(
        [this](const std::vector<MeasuredPitch>& changes) { libraryPanel->setMeasurements(changes); });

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
    connect(&services.playlists(), &plist::Store::writeFailed, this, tellRefusedWrite);

    connect(lyrics, &LyricsFlow::statusNotice, statusView, &StatusView::showNotice);

    sharing->connectViews(*libraryPanel, *settingsPanel);

    // The settings page's defaults: how songs start (also the first one after a
    // restart; the player bar's switch follows the published mode), and the format the
    // player bar and the batch page offer until the user picks another there. Only the
    // user changes either: a save or a snapshot leaves them as they are.
    controller->setStartUnshifted(settingsPanel->plainPlayDefault());
    connect(settingsPanel, &SettingsPanel::plainPlayDefaultChanged, this,
            [this](bool on) { controller->setStartUnshifted(on); });
    auto offerDefaultFormat = [this](const QString& format) {
        playerBar->setFormat(format);
        convertPanel->setFormat(format);
    };
    offerDefaultFormat(settingsPanel->defaultSaveFormat());
    connect(settingsPanel, &SettingsPanel::defaultFormatChosen, this, offerDefaultFormat);
    // "不用了" (or "共享") to the first-time lyric-sharing question is the page's switch.
    connect(&services.lyricsOffers(), &LyricsOffers::sharingSwitched, settingsPanel,
            &SettingsPanel::showLyricSharing);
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
}

void MainWindow::onMeasurementFinished(const MeasurementReport& report)
{
    if (failedSongs)
        failedSongs->onMeasurementFinished(report);
}

void MainWindow::setupFailedSongRetry()
{
    failedSongs = new FailedSongsFlow(*controller, {*libraryPanel, *statusView, *transport, *this},
                                      {services.retryPass(), services.decodabilityCheck()}, this);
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
