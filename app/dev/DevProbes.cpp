#include "app/dev/DevProbes.h"

#include "app/MainWindow.h"
#include "app/services/Application.h"
#include "app/library/UserListMenu.h"
#include "app/lyrics/LyricsPanel.h"
#include "app/settings/SettingsPanel.h"
#include "core/playlists/Store.h"
#include "app/lyrics/LyricsWindow.h"
#include "core/config/DeveloperSwitches.h"
#include "core/text/Utf8Text.h"
#include "platform/settings/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace aurel::detail {

namespace {

constexpr int kUiProbeWidth = 940;
constexpr int kUiProbeHeight = 1500;
constexpr int kUiProbeShotMs = 1200;
constexpr int kMainProbeWidth = 1240;
constexpr int kMainProbeHeight = 860;
constexpr int kMainProbeFirstShotMs = 4000;
constexpr int kMainProbeSecondShotMs = 500;
constexpr int kDialogProbeShotMs = 700;
constexpr int kLyricsProbeWidth = 480;
constexpr int kLyricsProbeHeight = 360;
constexpr int kLyricsProbeMargin = 10;
constexpr int kLyricsProbeShotMs = 800;
constexpr int kLyricsProbeLines = 8;
constexpr int kLyricsProbeLineMs = 4000;
constexpr double kLyricsProbePositionSec = 17.0; // inside the fifth line (16 s to 20 s)
constexpr int kLyricsWindowProbeWidth = 560;
constexpr int kLyricsWindowProbeHeight = 330;
constexpr int kLyricsWindowProbeShotMs = 900;
constexpr int kLyricsWindowProbeLines = 6;
constexpr int kLyricsWindowProbeLineMs = 5000;
constexpr double kLyricsWindowProbePositionSec = 21.0; // inside the fifth line (20 s to 25 s)
constexpr int kLyricContribTestMs = 15000;
constexpr int kPromptWidth = 360;
constexpr int kPromptHeight = 150;

// The background of the windows the settings and lyrics probes put their view in.
const char* const kProbeStyle = "background:#1a1030;";
const char* const kLyricsProbeLine = "第 %1 行示例歌词";
const char* const kLyricsWindowProbeSong = "周杰伦 / 方文山 - 晴天";
const char* const kProbeDataName = "aurel_probe_appdata";
const char* const kSampleListName = "🌙 夜里听的歌";
const char* const kSecondSampleListName = "🚗 通勤路上";

void saveShot(QWidget& widget, const QString& path)
{
    widget.grab().save(path);
}

// Numbered placeholder lines, `stepMs` apart from 0.
std::vector<lyrics::Line> sampleLines(int count, int stepMs)
{
    std::vector<lyrics::Line> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back({i * stepMs, utf8(kLyricsProbeLine).arg(i + 1).toStdString()});
    return lines;
}

// Saves `widget` to `path` after `ms` and ends the event loop.
void saveAndExitAfter(QApplication& app, int ms, QWidget& widget, const QString& path)
{
    QTimer::singleShot(ms, &app, [&widget, path] {
        saveShot(widget, path);
        QCoreApplication::exit(0);
    });
}

// Empties `path` and makes it a new folder of this user, mode 0700. Whatever is at the
// path goes first: a symbolic link (dangling or not) is unlinked itself and its target
// left alone, a file is removed, a folder is removed with its contents (removal does
// not descend into links inside it). mkdir refuses a path that is still taken, a link
// planted meanwhile included, so success means the folder is new and this user's.
bool makeFreshPrivateFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
    return QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Selects the lyrics tab of the play page and the first user playlist of the library.
void showSecondaryTabs(QWidget& window)
{
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
        if (tabs->count() > 1 && tabs->tabText(0).contains(utf8("播放队列"))) {
            tabs->setCurrentIndex(1);
            break;
        }
    }
    for (QTabBar* bar : window.findChildren<QTabBar*>()) {
        if (bar->count() > 2 && bar->tabText(0) == utf8("曲库")) {
            bar->setCurrentIndex(1);
            break;
        }
    }
}

// The two sample playlists of the main probe, in the store of the probe's data folder.
// Their songs need not exist: the rows show the names the playlists hold.
void createSamplePlaylists(plist::Store& store)
{
    const QString temp = QDir::tempPath();
    store.addSongs(store.create(sampleListName()),
                   {temp + QStringLiteral("/demo1.flac"), temp + QStringLiteral("/demo2.flac")});
    store.addSongs(store.create(utf8(kSecondSampleListName)), {temp + QStringLiteral("/demo3.flac")});
}

} // namespace

QString sampleListName()
{
    return utf8(kSampleListName);
}

QString lyricsShotPath(const QString& shotPath)
{
    const QFileInfo info(shotPath);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return shotPath + QStringLiteral("_lyrics");
    // Only the final suffix of the file name is touched, never a ".png" elsewhere in
    // the path.
    const QString stem = shotPath.left(shotPath.size() - suffix.size() - 1);
    return stem + QStringLiteral("_lyrics.") + suffix;
}

QString prepareProbeDataDir()
{
    const QString fixed = QDir::tempPath() + QLatin1Char('/') + QLatin1String(kProbeDataName);
    QString folder;
    if (makeFreshPrivateFolder(fixed)) {
        folder = fixed;
    } else {
        // Someone else holds the name in the shared temporary folder.
        QTemporaryDir fresh(fixed + QStringLiteral("-XXXXXX"));
        if (!fresh.isValid())
            return {};
        fresh.setAutoRemove(false);
        folder = fresh.path();
    }
    QDir().mkdir(folder + QStringLiteral("/AurelPlayer"));
    return folder;
}

int runUiProbe(QApplication& app, const QString& shotPath)
{
    QWidget window;
    window.resize(kUiProbeWidth, kUiProbeHeight);
    window.setStyleSheet(QLatin1String(kProbeStyle));
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new SettingsPanel(&window));
    window.show();

    QTimer::singleShot(kUiProbeShotMs, &app, [&window, shotPath] {
        saveShot(window, shotPath);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

int runMainProbe(QApplication& app, const QString& shotPath)
{
    const QString data = prepareProbeDataDir();
    if (!data.isEmpty()) {
        ::setenv("APPDATA", data.toUtf8().constData(), 1);
        // Every data file resolves through the data directory, which an AUREL_DATA_DIR
        // of the caller would otherwise keep pointing at the caller's own files; the
        // probe's files must land in the throw-away folder.
        if (!switches().dataDir().isEmpty())
            ::setenv("AUREL_DATA_DIR", (data + QStringLiteral("/AurelPlayer")).toUtf8().constData(), 1);
    }
    // The probe's LAN service listens on 127.0.0.1, on ports the system picks (unless the
    // caller chose them): the share bar shows a running service without colliding with
    // a running player or offering the shared folder to the network.
    ::setenv("AUREL_LAN_HTTP_PORT", "0", 0);
    ::setenv("AUREL_LAN_UDP_PORT", "0", 0);
    // The switches were read at start: read again, so that the data folder and the ports
    // above are the run's, before the window or any store reads them.
    loadSwitches();
    std::fprintf(stderr, "[main-probe] data folder %s\n", data.toUtf8().constData());
    std::fflush(stderr);
    // Unguarded: the probe neither becomes a duplicate of a running player nor takes the
    // single-instance socket from the next real start.
    Application services(Application::InstanceRule::Unguarded);
    // Only into the throw-away folder: without one the samples would land among the
    // user's own playlists.
    if (!data.isEmpty())
        createSamplePlaylists(services.playlists());
    MainWindow window(services);
    window.resize(kMainProbeWidth, kMainProbeHeight);
    window.show();
    services.start();

    QTimer::singleShot(kMainProbeFirstShotMs, &app, [&window, shotPath] {
        saveShot(window, shotPath);
        showSecondaryTabs(window);
        QTimer::singleShot(kMainProbeSecondShotMs, &window, [&window, shotPath] {
            saveShot(window, lyricsShotPath(shotPath));
            QCoreApplication::exit(0);
        });
    });
    return app.exec();
}

int runLyricsProbe(QApplication& app, const QString& shotPath)
{
    QWidget window;
    window.resize(kLyricsProbeWidth, kLyricsProbeHeight);
    window.setStyleSheet(QLatin1String(kProbeStyle));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(kLyricsProbeMargin, kLyricsProbeMargin, kLyricsProbeMargin, kLyricsProbeMargin);
    auto* panel = new LyricsPanel(&window);
    column->addWidget(panel);

    panel->setLines(sampleLines(kLyricsProbeLines, kLyricsProbeLineMs), QString());
    panel->setPosition(kLyricsProbePositionSec);
    window.show();

    saveAndExitAfter(app, kLyricsProbeShotMs, window, shotPath);
    return app.exec();
}

int runLyricsWindowProbe(QApplication& app, const QString& shotPath)
{
    LyricsWindow window;
    window.resize(kLyricsWindowProbeWidth, kLyricsWindowProbeHeight);
    window.setSongName(utf8(kLyricsWindowProbeSong));
    window.setLines(sampleLines(kLyricsWindowProbeLines, kLyricsWindowProbeLineMs));
    window.setPosition(kLyricsWindowProbePositionSec);
    window.show();

    saveAndExitAfter(app, kLyricsWindowProbeShotMs, window, shotPath);
    return app.exec();
}

int runLyricContribTest(QApplication& app, const QString& audioPath)
{
    {
        const auto settings = openSettings();
        settings->setValue(QStringLiteral("lyricContrib"), QStringLiteral("1"));
        settings->setValue(QStringLiteral("lyricContribAsked"), 1);
    }
    // Unguarded: the run neither becomes a duplicate of a running player nor takes the
    // single-instance socket from it.
    Application services(Application::InstanceRule::Unguarded);
    MainWindow window(services);
    window.show();
    services.start();
    window.playFileForTest(audioPath);
    // Precise: a coarse timer may end a run this long most of a second early.
    QTimer::singleShot(kLyricContribTestMs, Qt::PreciseTimer, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}

int runDialogProbe(QApplication& app, const QString& shotPath)
{
    QInputDialog prompt;
    prompt.setInputMode(QInputDialog::TextInput);
    prompt.setWindowTitle(utf8("新建歌单"));
    prompt.setLabelText(utf8("歌单名称："));
    prompt.setTextValue(utf8("我的歌单"));
    prompt.setOkButtonText(utf8("确定"));
    prompt.setCancelButtonText(utf8("取消"));
    prompt.resize(kPromptWidth, kPromptHeight);
    prompt.show();

    QMessageBox question;
    question.setIcon(QMessageBox::Question);
    question.setWindowTitle(utf8("删除歌单"));
    question.setText(deleteUserListQuestion(sampleListName()));
    question.addButton(utf8("删除"), QMessageBox::AcceptRole);
    question.addButton(utf8("不删"), QMessageBox::RejectRole);

    QTimer::singleShot(kDialogProbeShotMs, &app, [&] {
        saveShot(prompt, shotPath + QStringLiteral("_input.png"));
        question.show();
        QTimer::singleShot(kDialogProbeShotMs, &question, [&] {
            saveShot(question, shotPath + QStringLiteral("_msg.png"));
            QCoreApplication::exit(0);
        });
    });
    return app.exec();
}

} // namespace aurel::detail
