#pragma once

#include "app/FailureRepeatFilter.h"
#include "app/library/RetryPass.h"
#include "app/engine/PlayerController.h"
#include "app/queue/UnplayableSongSkip.h"
#include "platform/ui/TrayHost.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QJsonArray;
class QListWidgetItem;
class QPushButton;
class QShowEvent;
class QTimer;

namespace aurel {

class ConvertPanel;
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
class SettingsPanel;
class ShareBar;
class PlayerBar;
class LibraryPanel;
class SingleInstance;
class StatusView;
class WindowTray;
class UpdateFlow;
class Updater;

// The program's one top-level window and the owner of the player controller, the LAN
// server and every view: the library panel, the play-queue list, the status line, the
// player bar and the share bar. It builds the widget tree, wires the views to the controller, and shows each
// published snapshot. The constructor works in a fixed order (single instance first,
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

    // Saves a re-tuned copy of the loaded song into saveDir: `format` is the format
    // choice ("同原格式" or an extension with its dot), `bitrate` in bit/s (0: follow the
    // source, or lossless). The controller runs the save and shows its progress and
    // result; without a playing or paused song it ignores the request.
    void saveTo(const QString& format, int bitrate);
    // The extension of the last save request, never "同原格式".
    QString lastSaveFormat() const { return lastSaveExt; }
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
    // The user picked a song in the library (double-click): play it unshifted when the
    // user chose to ignore its measurement, with the user's reference when one is set,
    // else through the play queue (put at its head, or jumped to where it is queued).
    void playSong(const QString& path);
    // Shows one published snapshot of the controller: song line, queue highlight,
    // failed-song hand-over, status line and player bar. Called for every snapshot
    // (about five a second while a song plays), on the GUI thread.
    void onStateChanged(const aurel::DisplayState& state);
    // A song's precise measurement ended (the song may never have played): a failure
    // enters the failed-song list, a reference takes the song out of it. GUI thread.
    void onMeasurementFinished(const aurel::MeasurementReport& report);
    // Makes `paths` the window's queue and plays it from `start` (an empty list stops
    // playback, a start outside the list plays the first entry). The library panel's
    // persistent queue is left as it is, and a later drag or picked song does not write
    // `paths` into it.
    void setPlayQueue(const QStringList& paths, int start);
    // Re-measures the failed-song list thoroughly on a thread of its own: every listed
    // song with `force`, else only those no automatic pass has taken yet. Nothing while
    // a pass runs; the list and the status line follow when it ends.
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
    // The player bar's order button: sequential, then repeat one, then shuffle, then
    // sequential again. The button's text follows with the next published state.
    void onModeCycle();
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
    // Creates saveDir when missing and opens it in the file manager.
    void openSaveDir();

    // The library panel's saved queue or its library changed: the window and the
    // controller take the saved queue over; the playing song goes on.
    void followSavedQueue();
    // Queue list handlers: a user playlist played from an index (clamped into it), the
    // list's order taken over after a drag, and a row played by double-click.
    void playUserList(const QStringList& paths, int index);
    void reorderQueue(const QStringList& order);
    void playQueueRow(QListWidgetItem* item);
    // The player bar's transport. Play with nothing loaded starts the window's queue;
    // next and previous (step +1, -1) move within the queue also when the controller
    // has no list yet (after a start of the program) or plays a single song.
    void togglePlay();
    void stepInQueue(int step);
    // Snapshot parts of onStateChanged.
    QString songLine(const DisplayState& state) const;
    void noticeMeasurement(const DisplayState& state);
    // A song of the failed-song list that has a reference now leaves it.
    void leaveFailedSong(const QString& path);
    // The status line: the controller's message, in the error colour for a failure. While
    // the song plays unshifted it says so, with the reference the song was measured at
    // (or given by hand), whatever the message says about a shift.
    void showStatus(const DisplayState& state);
    void showOnPlayerBar(const DisplayState& state);
    // The failed-song list's handling: the retry timers (5 s after start, then every
    // 10 minutes) and the banner's three requests.
    void setupFailedSongRetry();
    // A pass ended (GUI thread): measured songs leave the list and enter the measurement
    // cache (their tags follow), the others keep their reasons; every song is marked tried.
    void onRetryFinished(const QList<HardResult>& results);
    // A pass's text in the status line, unless the status shows a song's error.
    void showRetryStatus(const QString& text);
    // Asks for the song's reference by hand; a number in 80..2000 Hz is stored and the
    // song plays with it, anything else is refused with its reason and stores nothing.
    void askManualHz(const QString& path);
    // The song is played unshifted, now and from then on, and leaves the list.
    void ignoreFailedSong(const QString& path);
    // A song of the list that cannot be played: after its error has been on show, the
    // listening goes on with the next song (see UnplayableSongSkip).
    void goOnAfterFailure(const DisplayState& state);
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
    // Output extension of the last save from the player.
    QString lastSaveExt = QStringLiteral(".m4a");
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
    // The window's play queue: the paths shown in queueList, in order, and the list the
    // controller is handed.
    QStringList queue;
    // `queue` is the library panel's saved queue (queue.json), not a user playlist played
    // as a whole: only then do a drag and a picked song change the saved queue.
    bool queueIsSaved = true;
    QPushButton* clearQueueButton = nullptr;
    QPushButton* webButton = nullptr;
    QPushButton* updateButton = nullptr;
    Updater* updater = nullptr;
    // The update button's states, questions and the installer hand-over.
    UpdateFlow* updateFlow = nullptr;
    NoticeCard* noticeCard = nullptr;
    NoticeChannel* noticeChannel = nullptr;
    // Failure messages already acted on, per song: a failure that every snapshot of a
    // song repeats is handed to the failed-song list once.
    FailureRepeatFilter seenFailures;
    // The failed songs' re-measurement passes and their thread; stopped first when the
    // window goes.
    std::unique_ptr<RetryPass> retryPass;
    QTimer* hardRetryTimer = nullptr;
    // Whether a song that cannot be played ends the listening or the next one plays.
    UnplayableSongSkip unplayableSkip;
    // Single shot: the error of the song in failedSong has been shown long enough.
    QTimer* goOnTimer = nullptr;
    QString failedSong;
    // The song last started with the user's own reference (selectSongWithHz): its
    // reference was given, not measured. Empty once anything else was started.
    QString manualReferenceSong;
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

namespace detail {

// The extension a save request uses: `format` itself, or for "同原格式" the loaded
// song's extension (lower case, from the last "." of its path) when it is one the
// encoders keep, else ".wav".
QString saveExtensionFor(const QString& format, const QString& loadedPath);

// A reference pitch typed by hand: the text (trimmed) read as a number in the C locale
// and rounded to one decimal. Empty `refusal` and the value when it is a finite number
// from 80 to 2000 Hz; otherwise `refusal` says why, for the status line.
struct ManualHz {
    double hz = 0;
    QString refusal;
};
ManualHz parseManualHz(const QString& text);

} // namespace detail
} // namespace aurel
