#pragma once

#include "app/engine/PlayerController.h"
#include "platform/ui/TrayHost.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QJsonArray;
class QPushButton;
class QShowEvent;

namespace aurel {

class ConvertPanel;
class FailedSongsFlow;
class LanServer;
class LanShareService;
class LyricsContributor;
class LyricsFeedbackFlow;
class LyricsLookup;
class LyricsPanel;
class LyricsWindow;
class NoticeCard;
class NoticeChannel;
class PlayQueueList;
class RetryPass;
class SettingsPanel;
class ShareBar;
class PlayerBar;
class LibraryPanel;
class SingleInstance;
class StatusView;
class TransportFlow;
class WindowTray;
class UpdateFlow;
class Updater;

// The program's one top-level window and the owner of the player controller, the LAN
// server and every view: the library panel, the play-queue list, the status line, the
// player bar and the share bar. It builds the widget tree, wires the views to the controller, and shows each
// published snapshot. The play queue and every start of a song are its TransportFlow's;
// the failed-song list's handling is its FailedSongsFlow's, over the retry pass that the
// window owns. The constructor works in a fixed order (single instance first,
// then the widgets, then the wiring); a window that finds another instance of the
// player running builds nothing, asks that instance to come to the front and queues
// the application's quit.
//
// Closed while its tray icon exists, it asks whether to go to the tray or to quit;
// without an icon closing ends the program. Every end of the program the window
// decides on goes through one quit path (quitProgram).
//
// GUI thread only. The widgets are children of the window and die with it; the LAN
// server and the controller are destroyed first, so that no log line or snapshot
// reaches a half-destroyed window.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class InstanceRule {
        Guarded,   // the program's window: one per user, a later start shows this one
        Unguarded, // screenshot probes and tests: never a duplicate, never answers
    };

    // `trayHost` is the desktop's notification area (tests hand in a fake).
    explicit MainWindow(QWidget* parent = nullptr, InstanceRule rule = InstanceRule::Guarded,
                        std::unique_ptr<TrayHost> trayHost = TrayHost::create());
    ~MainWindow() override;

    // Another instance already runs: this window holds only its title, icon and size,
    // must never be shown, and the process quits as soon as its event loop starts.
    bool isDuplicate() const;

    // Plays the file through the controller (path in UTF-8); nothing for an empty path
    // or a duplicate window. For the developer switches.
    void playFileForTest(const QString& path);

    // The transport's save from the player bar and its last format (see TransportFlow).
    void saveTo(const QString& format, int bitrate);
    QString lastSaveFormat() const;
    // The one way the program ends: it takes the tray icon away, marks the window as
    // quitting, so that the close Qt's quit sends to every window is accepted without a
    // question, and queues the application's quit. The window's own choices (close,
    // tray menu, update) and a quit the system asks for (a signal) all come here.
    //
    // First the lists whose last write failed are written once more; when the disk
    // still refuses one, the user is asked whether to quit anyway, and "取消" keeps the
    // program running (returns false), so that the changes are not lost.
    bool quitProgram();

public slots:
    // The transport's song picked in the library (see TransportFlow); nothing for a
    // duplicate window.
    void playSong(const QString& path);
    // Shows one published snapshot of the controller: song line, queue highlight,
    // failed-song hand-over, status line and player bar. Called for every snapshot
    // (about five a second while a song plays), on the GUI thread.
    void onStateChanged(const aurel::DisplayState& state);
    // A song's precise measurement ended: to the failed-song handling (see
    // FailedSongsFlow). GUI thread.
    void onMeasurementFinished(const aurel::MeasurementReport& report);
    // Makes `paths` the transport's queue and plays it from `start` (see TransportFlow).
    void setPlayQueue(const QStringList& paths, int start);
    // The failed-song handling's re-measurement pass (see FailedSongsFlow).
    void retryHardSongs(bool force);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Every show asks for the dark caption.
    void showEvent(QShowEvent* event) override;
    // Files and folders dropped anywhere on the window outside the library panel go
    // to the library as if dropped on the panel.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    // Opens the floating lyrics window (made on first use, with the current song's
    // lyrics and position) and brings it to the front.
    void showLyricsWindow();
    // The lyrics feedback menu for the current song.
    void showLyricFeedback();

private:
    bool claimSingleInstance();
    void setupUi();
    void connectSignals();
    // The tray icon with its menu, when the desktop has a notification area.
    void setupTray(std::unique_ptr<TrayHost> trayHost);
    // A later start of the program, or the tray icon, asked for this window.
    void bringToFront();

    // The retry pass and the failed-song list's handling over it.
    void setupFailedSongRetry();
    // Loads the lyrics of a new current song and moves the highlight with the position.
    void followLyrics(const DisplayState& state);

    // LAN sharing. The share bar over lanServer, built for the header's row below it.
    ShareBar* setupShareBar(QWidget* parent);
    // Hands the catalogue to the server and connects the settings page's sharing
    // controls, the server's log and the catalogue's sources.
    void connectSharing();
    // At start: the shared folder (the stored one, else Music, else home) and the
    // automatic start of the service.
    void startSharing();
    // The library and the user playlists, as the server offers them to phones.
    void syncShareCatalog();
    // The settings page asked to start (true) or stop sharing.
    void switchSharing(bool on);
    // The settings page picked a shared folder: stored, served and shown.
    void changeShareDir(const QString& dir);
    // The maker's online services: the update check (silent 4 s after start, and the
    // update button), the usage report 0.8 s after start, the web-site button (enabled
    // only when a site is set) and the server notices with their card.
    void setupOnlineServices();
    // Says in the status line which list files were found damaged at start.
    void showListDamage();
    // The lists are written, or the user agreed to quit without them. Asks at most one
    // question at a time.
    bool listsMayBeLeft();
    // Shows the first notice of an offer that is not among the seen ones (or may come
    // again); nothing while the card shows one.
    void handleNotices(const QJsonArray& offered);
    // The user closed the card or asked for its link: the notice is not shown again, and
    // its link opens when it is a web address.
    void markNotice(const QString& id, bool opened);
    void openWebSite();

    std::unique_ptr<PlayerController> controller;
    LibraryPanel* libraryPanel = nullptr;
    PlayerBar* playerBar = nullptr;
    StatusView* statusView = nullptr;
    // Where saves go and what the player bar's folder button opens: ~/Music.
    QString saveDir;
    PlayQueueList* queueList = nullptr;
    // The batch conversion page; the window waits for its batch before it goes.
    ConvertPanel* convertPanel = nullptr;
    SettingsPanel* settingsPanel = nullptr;
    // The LAN service (a child of the window) and the share controls' view of it.
    LanServer* lanServer = nullptr;
    std::unique_ptr<LanShareService> shareService;
    ShareBar* shareBar = nullptr;
    LyricsPanel* lyricsPanel = nullptr;
    // Finds the current song's lyrics (local, cached or online) for lyricsPanel.
    LyricsLookup* lyricsLookup = nullptr;
    // Null until first opened.
    LyricsWindow* lyricsWindow = nullptr;
    LyricsFeedbackFlow* lyricsFeedback = nullptr;
    LyricsContributor* lyricsContributor = nullptr;
    // The song whose lyrics are loaded, that song's local LRC text (empty: none) and
    // whether it was offered to the public lyrics library.
    QString lyricsPath;
    QString localLrcText;
    bool lyricsContributed = false;
    // The play queue, every start of a song and the player bar's transport; null for a
    // duplicate window.
    TransportFlow* transport = nullptr;
    QPushButton* clearQueueButton = nullptr;
    QPushButton* webButton = nullptr;
    QPushButton* updateButton = nullptr;
    Updater* updater = nullptr;
    // The update button's states, questions and the installer hand-over.
    UpdateFlow* updateFlow = nullptr;
    NoticeCard* noticeCard = nullptr;
    NoticeChannel* noticeChannel = nullptr;
    // The failed songs' re-measurement passes and their thread; made before the flow
    // that uses them and stopped first when the window goes.
    std::unique_ptr<RetryPass> retryPass;
    // The failed-song list's handling; null for a duplicate window.
    FailedSongsFlow* failedSongs = nullptr;
    // Null when the window is unguarded or the socket could not be listened on.
    SingleInstance* singleInstance = nullptr;
    bool duplicate = false;
    // Null for a duplicate window.
    WindowTray* tray = nullptr;
    // Set by quitProgram: every close from then on is accepted as it comes.
    bool quitting = false;
    // The unsaved-lists question is open.
    bool askingAboutLists = false;

    InstanceRule instanceRule;
};

} // namespace aurel
