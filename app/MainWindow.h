#pragma once

#include "app/FailureRepeatFilter.h"
#include "app/library/FailedSongRetry.h"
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
class QListWidgetItem;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QTimer;

namespace aurel {

class Application;
class ConvertPanel;
class LyricsFlow;
class NoticeCard;
class OnlineFlow;
class PlayQueueList;
class SettingsPanel;
class ShareBar;
class SharingFlow;
class PlayerBar;
class LibraryPanel;
class StatusView;
class WindowTray;

// The program's one top-level window: it builds the widget tree from the views, wires
// them to the services of the Application it is given, and shows each published
// snapshot. The constructor works in a fixed order (the widgets, then the wiring); a
// window over a duplicate Application (another instance of the player runs) builds
// nothing and queues the application's quit.
//
// Closed while its tray icon exists, it asks whether to go to the tray or to quit;
// without an icon closing ends the program. Every end of the program the window
// decides on goes through one quit path (quitProgram).
//
// GUI thread only. The widgets are children of the window and die with it; the
// destructor stops the services first (Application::stop), so that no log line or
// snapshot reaches a half-destroyed window.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `services` outlives the window; a duplicate one (another player runs) gives a
    // window that builds nothing. `trayHost` is the desktop's notification area (tests
    // hand in a fake).
    explicit MainWindow(Application& services, std::unique_ptr<TrayHost> trayHost = TrayHost::create(),
                        QWidget* parent = nullptr);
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
    // The notice card follows the window's bottom-right corner.
    void resizeEvent(QResizeEvent* event) override;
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

private:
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

    // Says in the status line which list files were found damaged at start.
    void showListDamage();
    // The lists are written, or the user agreed to quit without them. Asks at most one
    // question at a time.
    bool listsMayBeLeft();

    // The program's services (see Application: who makes and stops each).
    Application& services;
    // The services' controller; null for a duplicate window.
    PlayerController* controller = nullptr;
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
    // The share bar (a view of the header; deleted first at quit) and its flow.
    ShareBar* shareBar = nullptr;
    SharingFlow* sharing = nullptr;
    // The lyrics tab's panel, the floating window, the lookup, feedback and offers.
    LyricsFlow* lyrics = nullptr;
    // The window's play queue: the paths shown in queueList, in order, and the list the
    // controller is handed.
    QStringList queue;
    // `queue` is the library panel's saved queue (queue.json), not a user playlist played
    // as a whole: only then do a drag and a picked song change the saved queue.
    bool queueIsSaved = true;
    QPushButton* clearQueueButton = nullptr;
    QPushButton* webButton = nullptr;
    QPushButton* updateButton = nullptr;
    // The server notices' card; the window keeps it in its corner (resizeEvent).
    NoticeCard* noticeCard = nullptr;
    // The update check, the web-site button and the notices.
    OnlineFlow* online = nullptr;
    // Failure messages already acted on, per song: a failure that every snapshot of a
    // song repeats is handed to the failed-song list once.
    FailureRepeatFilter seenFailures;
    // A re-measurement pass runs; its stop flag, set when the window goes.
    bool hardRetryBusy = false;
    RetryStop hardRetryStop;
    QTimer* hardRetryTimer = nullptr;
    // Whether a song that cannot be played ends the listening or the next one plays.
    UnplayableSongSkip unplayableSkip;
    // Single shot: the error of the song in failedSong has been shown long enough.
    QTimer* goOnTimer = nullptr;
    QString failedSong;
    // The song last started with the user's own reference (selectSongWithHz): its
    // reference was given, not measured. Empty once anything else was started.
    QString manualReferenceSong;
    bool duplicate = false;
    // Null for a duplicate window.
    WindowTray* tray = nullptr;
    // Set by quitProgram: every close from then on is accepted as it comes.
    bool quitting = false;
    // The unsaved-lists question is open.
    bool askingAboutLists = false;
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
