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
class QPushButton;
class QResizeEvent;
class QShowEvent;

namespace aurel {

class Application;
class ConvertPanel;
class FailedSongsFlow;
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
class TransportFlow;
class WindowTray;

// The program's one top-level window: it builds the widget tree from the views, wires
// them to the services of the Application it is given, and shows each published
// snapshot. Each feature's flow is a small object of its own, made here with the
// services and the views it drives: TransportFlow (the play queue and every start of a
// song), FailedSongsFlow (the failed-song list over the services' retry pass),
// SharingFlow, OnlineFlow and LyricsFlow. The constructor works in a fixed order (the widgets, then the wiring); a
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
    // The transport's queue from a list that is not the saved queue (see TransportFlow).
    void setPlayQueue(const QStringList& paths, int start);
    // A re-measurement pass of the failed-song list (see FailedSongsFlow).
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

private:
    void setupUi();
    void connectSignals();
    // The tray icon with its menu, when the desktop has a notification area.
    void setupTray(std::unique_ptr<TrayHost> trayHost);
    // A later start of the program, or the tray icon, asked for this window.
    void bringToFront();

    // The failed-song list's handling over the services' retry pass.
    void setupFailedSongRetry();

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
    PlayQueueList* queueList = nullptr;
    // The batch conversion page; the window waits for its batch before it goes.
    ConvertPanel* convertPanel = nullptr;
    SettingsPanel* settingsPanel = nullptr;
    // The share bar (a view of the header; deleted first at quit) and its flow.
    ShareBar* shareBar = nullptr;
    SharingFlow* sharing = nullptr;
    // The lyrics tab's panel, the floating window, the lookup, feedback and offers.
    LyricsFlow* lyrics = nullptr;
    // The play queue, every start of a song and the player bar's transport; null for a
    // duplicate window.
    TransportFlow* transport = nullptr;
    // The failed-song list's handling; null for a duplicate window.
    FailedSongsFlow* failedSongs = nullptr;
    QPushButton* clearQueueButton = nullptr;
    QPushButton* webButton = nullptr;
    QPushButton* updateButton = nullptr;
    // The server notices' card; the window keeps it in its corner (resizeEvent).
    NoticeCard* noticeCard = nullptr;
    // The update check, the web-site button and the notices.
    OnlineFlow* online = nullptr;
    bool duplicate = false;
    // Null for a duplicate window.
    WindowTray* tray = nullptr;
    // Set by quitProgram: every close from then on is accepted as it comes.
    bool quitting = false;
    // The unsaved-lists question is open.
    bool askingAboutLists = false;
};

} // namespace aurel
