#pragma once

#include "app/FailureRepeatFilter.h"
#include "app/queue/UnplayableSongSkip.h"
#include "app/engine/PlayerController.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

class QListWidgetItem;
class QPushButton;
class QTimer;

namespace aurel {

class ConvertPanel;
class LyricsLookup;
class LyricsPanel;
class PlayQueueList;
class SettingsPanel;
class PlayerBar;
class PlaylistView;
class SingleInstance;
class StatusView;

// The program's one top-level window and the owner of the player controller and of
// every view: the library panel, the play-queue list, the status line and the player
// bar. It builds the widget tree, wires the views to the controller, and shows each
// published snapshot. The constructor works in a fixed order (single instance first,
// then the widgets, then the wiring); a window that finds another instance of the
// player running builds nothing, asks that instance to come to the front and queues
// the application's quit.
//
// GUI thread only. The widgets are children of the window and die with it; the
// controller is destroyed first, so no snapshot reaches a half-destroyed window.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class InstanceRule {
        Guarded,   // the program's window: one per user, a later start shows this one
        Unguarded, // screenshot probes and tests: never a duplicate, never answers
    };

    explicit MainWindow(QWidget* parent = nullptr, InstanceRule rule = InstanceRule::Guarded);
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

public slots:
    // The user picked a song in the library (double-click): play it unshifted when the
    // user chose to ignore its measurement, with the user's reference when one is set,
    // else through the play queue (put at its head, or jumped to where it is queued).
    void playSong(const QString& path);
    // Shows one published snapshot of the controller: song line, queue highlight,
    // failed-song hand-over, status line and player bar. Called for every snapshot
    // (about five a second while a song plays), on the GUI thread.
    void onStateChanged(const aurel::DisplayState& state);
    // Makes `paths` the window's queue and plays it from `start` (an empty list stops
    // playback, a start outside the list plays the first entry). The library panel's
    // persistent queue is left as it is.
    void setPlayQueue(const QStringList& paths, int start);

private slots:
    // The player bar's order button: sequential, then repeat one, then shuffle, then
    // sequential again. The button's text follows with the next published state.
    void onModeCycle();

private:
    bool claimSingleInstance();
    void setupUi();
    void connectSignals();
    // A later start of the program asked for this window.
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
    // The status line: the controller's message, in the error colour for a failure. While
    // the song plays unshifted it says so, with the reference the song was measured at
    // (or given by hand), whatever the message says about a shift.
    void showStatus(const DisplayState& state);
    void showOnPlayerBar(const DisplayState& state);
    // A song of the list that cannot be played: after its error has been on show, the
    // listening goes on with the next song (see UnplayableSongSkip).
    void goOnAfterFailure(const DisplayState& state);
    // Loads the lyrics of a new current song and moves the highlight with the position.
    void followLyrics(const DisplayState& state);

    std::unique_ptr<PlayerController> controller;
    PlaylistView* playlistView = nullptr;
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
    LyricsPanel* lyricsPanel = nullptr;
    // Finds the current song's lyrics (local, cached or online) for lyricsPanel.
    LyricsLookup* lyricsLookup = nullptr;
    // The song whose lyrics are loaded.
    QString lyricsPath;
    // The window's play queue: the paths shown in queueList, in order, and the list the
    // controller is handed.
    QStringList queue;
    QPushButton* clearQueueButton = nullptr;
    // Failure messages already acted on, per song: a failure that every snapshot of a
    // song repeats is handed to the failed-song list once.
    FailureRepeatFilter seenFailures;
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

    InstanceRule instanceRule;
};

namespace detail {

// The extension a save request uses: `format` itself, or for "同原格式" the loaded
// song's extension (lower case, from the last "." of its path) when it is one the
// encoders keep, else ".wav".
QString saveExtensionFor(const QString& format, const QString& loadedPath);

} // namespace detail
} // namespace aurel
