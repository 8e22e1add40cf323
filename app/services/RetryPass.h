#pragma once

#include "app/engine/WorkerThreads.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <stop_token>

namespace aurel {

// The outcome for one song of a failed-song re-measurement pass.
struct HardResult {
    QString path;
    double hz = 0;         // the reference found; <= 0 when the song failed again
    double confidence = 0; // the detector's confidence in hz
    QString reason;        // why it failed, for the user; empty when measured
    bool undecodable = false; // it failed as the file gives no sound the decoder can read
};

// The most thorough measurement the pitch detector gives (detectThoroughly), with the
// detector's reason for the user when it finds no reference, and whether the file can
// be decoded at all (hasDecodableAudio). Runs on the calling thread
// and may take minutes for one song; keeps no state, so any thread may call it.
HardResult measureThoroughly(const QString& path);

// The name the pass's thread carries in the system's task list.
inline constexpr const char* kRetryThreadName = "aurel-retry";

// The failed-song list's re-measurement: one pass at a time, each on a thread that this
// object owns (a std::jthread with its stop token, in a worker set of its own). A pass
// measures its candidates in order and then hands every result to the GUI thread, where
// `finished` is emitted.
//
// stop() (also from the destructor) closes the object: it asks the thread to take no
// further song, waits for it a bounded time and joins it. A song under way is measured
// to its end; its pass reports nothing. Nothing is delivered after stop(), also when the
// thread had posted its results before. A song that outlasts the bound (a file that
// stopped answering) leaves its thread running: it is not detached but handed to the
// process's keeper of such threads (LeftRunningThreads), which joins it when it ends.
// That is safe to leave: the thread only reads its song, holds nothing of this object,
// and reports to nobody once stopped.
//
// GUI thread only: made, started, stopped and destroyed there; `finished` comes there.
// The pass's thread touches nothing of this object: it holds copies of the candidates
// and the measuring function and its stop token, and posts its results to the
// application object; a guarded pointer, read on the GUI thread, tells whether this
// object is still there to take them.
class RetryPass : public QObject {
    Q_OBJECT

public:
    // Measures one song on the pass's thread; must keep no state of its own.
    using MeasureSong = std::function<HardResult(const QString& path)>;

    // How long stop() waits at most for the song under way, unless told otherwise.
    static constexpr std::chrono::milliseconds kStopBound{2000};

    // Passes that measure with measureThoroughly.
    explicit RetryPass(QObject* parent = nullptr);
    // Passes that measure with `measure` (tests hand in one they can hold).
    explicit RetryPass(MeasureSong measure, QObject* parent = nullptr);
    // stop().
    ~RetryPass() override;
    RetryPass(const RetryPass&) = delete;
    RetryPass& operator=(const RetryPass&) = delete;

    // Starts a pass over `candidates` on a new thread. False, and nothing starts, while a
    // pass is busy or once stop() ran.
    bool start(const QStringList& candidates);
    // A pass has started and its results have not yet been delivered.
    bool busy() const { return busy_; }
    // Closes the object (no pass starts after) and ends the running pass: the thread is
    // asked to stop, waited for at most `bound` and joined. True when no thread of it is
    // left running; false when the song under way outlasted the bound, and its thread
    // went to the keeper.
    bool stop(std::chrono::milliseconds bound = kStopBound);

signals:
    // A pass ended: one result per candidate, in their order. GUI thread.
    void finished(const QList<aurel::HardResult>& results);

private:
    // The body of a pass's thread.
    static void run(const std::stop_token& token, const QStringList& candidates, const MeasureSong& measure,
                    QObject* application, const QPointer<RetryPass>& self);
    // A pass's results reached the GUI thread.
    void deliver(const QList<HardResult>& results);

    MeasureSong measure_;
    // Written and read on the GUI thread only.
    bool busy_ = false;
    bool stopped_ = false;
    // The pass's thread; one at a time, as start() refuses while a pass is busy.
    // Declared last: empty or stopped and joined before the other members go.
    detail::WorkerThreads threads_;
};

} // namespace aurel
