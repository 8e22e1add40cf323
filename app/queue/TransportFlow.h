#pragma once

#include "app/engine/PlayerController.h"
#include "app/queue/UnplayableSongSkip.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QListWidgetItem;
class QTimer;

namespace aurel {

class LibraryPanel;
class PlayQueueList;
class PlayerBar;
class StatusView;

// The window's play queue and every start of a song: the queue shown in the play-queue
// list and handed to the controller, the songs picked in the library or in the queue,
// the user playlists played as the queue, the player bar's transport, mode and save
// requests, and going on with the next song after one that cannot be played. It also
// knows which song was started with a reference the user gave by hand, which the
// status line names while that song plays unshifted.
//
// Made by the window, after the controller and the views it wires (the library panel,
// the queue list, the player bar and the status line), as the window's child; they all
// outlive it. GUI thread only: the views' signals and the window's snapshots come there.
class TransportFlow : public QObject {
    Q_OBJECT

public:
    struct Views {
        LibraryPanel& library;
        PlayQueueList& queueList;
        PlayerBar& playerBar;
        StatusView& status;
    };

    // Takes over the library panel's saved queue and shows it; connects the views.
    // Saves go into `saveDir`.
    TransportFlow(PlayerController& controller, const Views& views, QString saveDir, QObject* parent);

    // The user picked a song in the library (double-click): played unshifted when the
    // user chose to ignore its measurement, with the user's reference when one is set,
    // else through the play queue (put at its head, or jumped to where it is queued).
    void playSong(const QString& path);
    // Makes `paths` the queue and plays it from `start` (an empty list stops playback,
    // a start outside the list plays the first entry). The library panel's saved queue is
    // left as it is, and a later drag or picked song does not write `paths` into it.
    void setPlayQueue(const QStringList& paths, int start);
    // Plays the song with the reference the user typed (`hz`), or unshifted as the user
    // chose to ignore its measurement; the failed-song list's handling starts songs so.
    void playWithGivenReference(const QString& path, double hz);
    void playIgnoringMeasurement(const QString& path);

    // Saves a re-tuned copy of the loaded song into the save folder: `format` is the
    // format choice ("同原格式" or an extension with its dot), `bitrate` in bit/s (0:
    // follow the source, or lossless). The controller runs the save and shows its
    // progress and result; without a playing or paused song it ignores the request.
    void saveTo(const QString& format, int bitrate);
    // The extension of the last save request, never "同原格式".
    QString lastSaveFormat() const { return lastSaveExt; }

    // The parts of one published snapshot that are the transport's, in the window's
    // order: first the song line and the queue's highlight, then (after the failed-song
    // list has seen the snapshot) the status line, going on after a failed song, and the
    // player bar.
    void showSong(const DisplayState& state);
    void showPlayback(const DisplayState& state);

private:
    // The library panel's saved queue or its library changed: the queue and the
    // controller take the saved queue over; the playing song goes on.
    void followSavedQueue();
    // A user playlist played from an index (clamped into it), the list's order taken
    // over after a drag, and a row played by double-click.
    void playUserList(const QStringList& paths, int index);
    void reorderQueue(const QStringList& order);
    void playQueueRow(QListWidgetItem* item);
    // Play with nothing loaded starts the queue, and after the listening stopped on a
    // song that cannot be played it goes on with the next playable one; next and
    // previous (step +1, -1) move
    // within the queue also when the controller has no list yet (after a start of the
    // program) or plays a single song.
    void togglePlay();
    void stepInQueue(int step);
    // The order button: sequential, then repeat one, then shuffle, then sequential
    // again. The button's text follows with the next published state.
    void onModeCycle();
    // Creates the save folder when missing and opens it in the file manager.
    void openSaveDir();
    // The error of the song in failedSong has been on show long enough: the next song
    // in the user's direction plays, unless another song is shown by now.
    void goOnPastFailedSong();

    QString songLine(const DisplayState& state) const;
    // The status line: the controller's message, in the error colour for a failure.
    // While the song plays unshifted it says so, with the reference the song was
    // measured at (or given by hand), whatever the message says about a shift.
    void showStatus(const DisplayState& state);
    // A song of the list that cannot be played: after its error has been on show, the
    // listening goes on with the next song (see UnplayableSongSkip).
    void goOnAfterFailure(const DisplayState& state);
    void showOnPlayerBar(const DisplayState& state);

    PlayerController& controller;
    LibraryPanel& library;
    PlayQueueList& queueList;
    PlayerBar& playerBar;
    StatusView& status;
    // Where saves go and what the player bar's folder button opens.
    const QString saveDir;
    // Output extension of the last save from the player.
    QString lastSaveExt = QStringLiteral(".m4a");
    // The play queue: the paths shown in queueList, in order, and the list the
    // controller is handed.
    QStringList queue;
    // `queue` is the library panel's saved queue (queue.json), not a user playlist played
    // as a whole: only then do a drag and a picked song change the saved queue.
    bool queueIsSaved = true;
    // Whether a song that cannot be played ends the listening or the next one plays.
    UnplayableSongSkip unplayableSkip;
    // Single shot: the error of the song in failedSong has been shown long enough.
    QTimer* goOnTimer = nullptr;
    QString failedSong;
    // The song last started with the user's own reference (selectSongWithHz): its
    // reference was given, not measured. Empty once anything else was started.
    QString manualReferenceSong;
};

// The paths as the controller takes them: UTF-8, in the same order.
std::vector<std::string> controllerPaths(const QStringList& paths);

namespace detail {

// The extension a save request uses: `format` itself, or for "同原格式" the loaded
// song's extension (lower case, from the last "." of its path) when it is one the
// encoders keep, else ".wav".
QString saveExtensionFor(const QString& format, const QString& loadedPath);

} // namespace detail
} // namespace aurel
