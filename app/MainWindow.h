#pragma once

#include "app/FailureRepeatFilter.h"
#include "app/engine/PlayerController.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

class QListWidget;
class QListWidgetItem;
class QPoint;
class QPushButton;
class QTimer;

namespace aurel {

class ConvertPanel;
class LanServer;
class LyricsPanel;
class LyricsWindow;
class NoticeCard;
class PlayerBar;
class PlaylistView;
class SettingsPanel;
class SingleInstance;
class StatusView;
class Updater;

// The program's one top-level window and the owner of every view and service object:
// the player controller, the player bar, the status line, the play-queue list and the
// pages and panels around them. The constructor builds it in a fixed order (single
// instance first, then the widgets, then the wiring); a window that finds another
// instance of the player running builds nothing, asks that instance to come to the
// front and queues the application's quit.
//
// Views that are not part of this build yet have their place in the layout as an empty
// container (libraryPlace, convertPlace, settingsPlace, lyricsPlace) and their member
// pointer stays null; nothing in the window pretends to show or do what they would.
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
    // failed-song hand-over, status line, lyrics and player bar. Called for every
    // snapshot (about five a second while a song plays), on the GUI thread.
    void onStateChanged(const aurel::DisplayState& state);
    // A song's precise measurement ended (the song may never have played): a failure
    // enters the failed-song list, a reference takes the song out of it. GUI thread.
    void onMeasurementFinished(const aurel::MeasurementReport& report);
    // Makes `paths` the window's queue and plays it from `start` (an empty list stops
    // playback, a start outside the list plays the first entry). The library panel's
    // persistent queue is left as it is.
    void setPlayQueue(const QStringList& paths, int start);

private slots:
    // The player bar's order button: sequential, then repeat one, then shuffle, then
    // sequential again. The button's text follows with the next published state.
    void onModeCycle();

protected:
    // Application-wide: a queue refresh that met a held mouse button runs once the last
    // button is released.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool claimSingleInstance();
    void setupUi();
    void connectSignals();
    // A later start of the program asked for this window.
    void bringToFront();
    // Creates saveDir when missing and opens it in the file manager.
    void openSaveDir();

    // Rebuilds queueList from `queue`: one row per path (the path in Qt::UserRole, the
    // current-row flag in Qt::UserRole + 1), the controller's entry flagged when it
    // plays a list of two or more. The scroll position is kept. While a mouse button is
    // held (a row may be being dragged) it only sets queueRefreshPending and the event
    // filter runs it after the release.
    void refreshPlayQueue();
    // Queue list handlers: a user playlist played from an index (clamped into it), the
    // list's order taken over after a drag (run once the model has settled), a row
    // played by double-click, and a row's context menu at `position` (list coordinates).
    void playUserList(const QStringList& paths, int index);
    void reorderQueueFromList();
    void playQueueRow(QListWidgetItem* item);
    void showQueueMenu(const QPoint& position);
    void addSongsToUserList(const QString& listId, const QStringList& songs);
    void addSongsToNewUserList(const QStringList& songs);
    // Snapshot parts of onStateChanged.
    QString songLine(const DisplayState& state) const;
    void highlightQueueRow(const DisplayState& state);
    void noticeMeasurement(const DisplayState& state);
    void followLyrics(const DisplayState& state);
    void showOnPlayerBar(const DisplayState& state);

    // Where the window hands work to views that are not part of this build: each does
    // nothing while its view's pointer is null, and the view's own code goes in here.
    // The library panel stores the queue's new order without announcing a change.
    void storeQueueOrder();
    // A song whose measurement failed enters the failed-song list, and a retry pass
    // (without force) starts.
    void enterFailedSong(const QString& path);
    // A song of the failed-song list that has now been measured leaves it.
    void leaveFailedSong(const QString& path);
    // The lyrics panel loads the lyrics of `path` (an empty path clears it).
    void reloadLyricsFor(const QString& path);
    // The song's local lyrics are offered to the lyrics contribution.
    void contributeLocalLyrics(const QString& path, const QString& lrcText);
    // The lyrics panel and, while it is shown, the lyrics window follow the position.
    void showLyricsPosition(double seconds);
    // The settings page shows lastSaveExt as the default save format.
    void showDefaultSaveFormat();

    // Members in the order the window's parts know them by. Pointers to views that do
    // not exist in this build stay null.
    std::unique_ptr<PlayerController> controller;
    PlaylistView* playlistView = nullptr;
    PlayerBar* playerBar = nullptr;
    StatusView* statusView = nullptr;
    ConvertPanel* convertPanel = nullptr;
    SettingsPanel* settingsPanel = nullptr;
    LanServer* lanServer = nullptr;
    Updater* updater = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* webButton = nullptr;
    // Where saves go and what the player bar's folder button opens: ~/Music.
    QString saveDir;
    // Output extension of the last save from the player.
    QString lastSaveExt = QStringLiteral(".m4a");
    QString shareDir;
    QListWidget* queueList = nullptr;
    // The window's play queue: the paths shown in queueList, in order.
    QStringList queue;
    QPushButton* clearQueueButton = nullptr;
    LyricsPanel* lyricsPanel = nullptr;
    // Null until first opened.
    LyricsWindow* lyricsWindow = nullptr;
    QPushButton* lyricsWindowButton = nullptr;
    // The song whose lyrics are loaded, and that song's local LRC text (empty: none).
    QString lyricsPath;
    QString localLrcText;
    bool lyricsContributed = false;
    int lastQueueScrollRow = -1;
    QTimer* hardRetryTimer = nullptr;
    NoticeCard* noticeCard = nullptr;
    bool hardRetryBusy = false;
    bool queueRefreshPending = false;
    // Failure messages already acted on, per song: a failure that every snapshot of a
    // song repeats is handed to the failed-song list once.
    FailureRepeatFilter seenFailures;
    // Null when the window is unguarded or the socket could not be listened on.
    SingleInstance* singleInstance = nullptr;
    bool duplicate = false;

    // The empty containers that hold the views of the library panel, the batch
    // conversion page, the settings page and the lyrics panel; each has a vertical
    // layout without margins for its view.
    QWidget* libraryPlace = nullptr;
    QWidget* convertPlace = nullptr;
    QWidget* settingsPlace = nullptr;
    QWidget* lyricsPlace = nullptr;

    InstanceRule instanceRule;
};

namespace detail {

// The extension a save request uses: `format` itself, or for "同原格式" the loaded
// song's extension (lower case, from the last "." of its path) when it is one the
// encoders keep, else ".wav".
QString saveExtensionFor(const QString& format, const QString& loadedPath);

} // namespace detail
} // namespace aurel
