#include "app/MainWindow.h"

#include "app/shell/PlayerBar.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StatusView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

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
    // Clearing the persistent queue is the library panel's; without the panel there
    // is no queue to clear.
    clearQueueButton->setEnabled(false);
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

    // The player bar's requests go straight to the controller. The controller lives as
    // long as the window, and every call happens on the GUI thread.
    connect(playerBar, &PlayerBar::togglePlayRequested, this, [this] { controller->togglePlayPause(); });
    connect(playerBar, &PlayerBar::toggleModeRequested, this, [this] { controller->toggleOriginalMode(); });
    connect(playerBar, &PlayerBar::prevRequested, this, [this] { controller->playPrev(); });
    connect(playerBar, &PlayerBar::nextRequested, this, [this] { controller->playNext(); });
    connect(playerBar, &PlayerBar::modeCycleRequested, this, &MainWindow::onModeCycle);
    connect(playerBar, &PlayerBar::seekRequested, this, [this](double seconds) { controller->seekTo(seconds); });
    connect(playerBar, &PlayerBar::openSaveDirRequested, this, &MainWindow::openSaveDir);
}

void MainWindow::onModeCycle()
{
    switch (controller->state().mode) {
    case int(PlayMode::Sequential):
        controller->setMode(PlayMode::RepeatOne);
        break;
    case int(PlayMode::RepeatOne):
        controller->setMode(PlayMode::Shuffle);
        break;
    case int(PlayMode::Shuffle):
        controller->setMode(PlayMode::Sequential);
        break;
    default:
        break; // an unknown mode is left alone
    }
}

void MainWindow::openSaveDir()
{
    QDir().mkpath(saveDir);
    QDesktopServices::openUrl(QUrl::fromLocalFile(saveDir));
}

} // namespace aurel
