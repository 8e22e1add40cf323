#pragma once

#include "app/FailureRepeatFilter.h"
#include "app/engine/PlayerController.h"
#include "app/services/RetryPass.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;
class QWidget;

namespace aurel {

class DecodabilityCheck;
class LibraryPanel;
class StatusView;
class TransportFlow;

// The failed-song list's handling ("疑难曲目"): a song whose measurement failed enters
// the library panel's list once per failure and gets a thorough re-measurement; a song
// measured since leaves it. The re-measurement passes run 5 s after start, then every
// 10 minutes, for a newly listed song, and for all listed songs when the banner asks;
// the banner's other two requests give a song a reference by hand or let it play
// unshifted, and start it at once (through the transport). Whether a file gives sound at
// all is asked of the services' decodability check, whose answer comes back later: the
// GUI thread never opens a file for it.
//
// Made by the window, after the controller, the retry pass, the decodability check and
// the views it wires (the library panel, the status line, the transport and the window
// its prompt opens over), as the window's child; they all outlive it, and the window
// stops the retry pass and the check before anything goes. An answer of the check that
// comes after this object went is heard by nobody (the check's requests name it as their
// context). GUI thread only: the reports, snapshots, the pass's results and the check's
// answers come there.
class FailedSongsFlow : public QObject {
    Q_OBJECT

public:
    struct Views {
        LibraryPanel& library;
        StatusView& status;
        TransportFlow& transport;
        // The prompt for a reference typed by hand opens over it.
        QWidget& dialogParent;
    };
    // The services' workers it asks.
    struct Workers {
        RetryPass& retryPass;
        DecodabilityCheck& decodability;
    };

    // Connects the banner's requests and the pass's results, and starts the timers.
    FailedSongsFlow(PlayerController& controller, const Views& views, const Workers& workers, QObject* parent);

    // A song's precise measurement ended (the song may never have played): a failure
    // enters the failed-song list, a reference takes the song out of it.
    void onMeasurementFinished(const MeasurementReport& report);
    // A published snapshot: a song shown re-tuned or at 432 Hz has a reference now.
    void noticeMeasurement(const DisplayState& state);
    // Re-measures the failed-song list thoroughly on the retry pass's thread: every
    // listed song with `force`, else only those no automatic pass has taken yet. Nothing
    // while a pass runs; the list and the status line follow when it ends.
    void retryHardSongs(bool force);

private:
    // The user chose how the song plays (as recorded, or by a reference typed): its
    // measurements neither list it nor change its row's mark.
    static bool userDecided(const QString& path);
    // A song of the failed-song list that has a reference now leaves it.
    void leaveFailedSong(const QString& path);
    // A failed song enters the list, with the mark of what is known of it (it gives no
    // sound, or its measurement failed), and gets its re-measurement pass.
    void listFailedSong(const QString& path);
    // A pass ended: measured songs leave the list and enter the measurement cache (their
    // tags follow), the others keep their reasons; every song is marked tried.
    void onRetryFinished(const QList<HardResult>& results);
    // A pass's text in the status line, unless the status shows a song's error.
    void showRetryStatus(const QString& text);
    // Asks for the song's reference by hand; anything but a number in 80..2000 Hz is
    // refused with its reason and stores nothing. A number waits for the check of the
    // file (useManualHz).
    void askManualHz(const QString& path);
    // The check of a song given a reference by hand answered: a file that gives sound is
    // stored with it and plays with it; one that does not is refused with that reason and
    // stores nothing. Nothing either when the user let the song play as recorded since.
    void useManualHz(const QString& path, double hz, bool decodable);
    // The song is played unshifted, now and from then on, and leaves the list.
    void ignoreFailedSong(const QString& path);

    PlayerController& controller;
    LibraryPanel& library;
    StatusView& status;
    TransportFlow& transport;
    QWidget& dialogParent;
    RetryPass& retryPass;
    DecodabilityCheck& decodability;
    // Failure messages already acted on, per song: a failure that every report of a
    // song repeats is handed to the failed-song list once.
    FailureRepeatFilter seenFailures;
    // Songs new to the list whose check is under way: they enter it when it answers,
    // unless they got a reference meanwhile (then they leave this set first).
    QSet<QString> beingChecked;
    // Every 10 minutes, an automatic pass.
    QTimer* retryTimer = nullptr;
};

namespace detail {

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
