#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace aurel {

// The outcome for one song of a failed-song re-measurement pass.
struct HardResult {
    QString path;
    double hz = 0;         // the reference found; <= 0 when the song failed again
    double confidence = 0; // the detector's confidence in hz
    QString reason;        // why it failed, for the user; empty when measured
};

// Set by the owner of a pass when it goes away: the pass measures no further song and
// reports nothing. Shared between the GUI thread and the pass's thread.
using RetryStop = std::shared_ptr<std::atomic<bool>>;

// Starts one re-measurement pass over `candidates` (in order) on a detached thread, and
// returns its stop flag. The thread measures each song thoroughly with the pitch
// detector (which keeps no state), asks for the reason of each failure, and then posts
// `done` with every result to the GUI thread.
//
// The thread holds nothing of its caller but copies: `done` runs on the GUI thread only
// while `receiver` still exists (checked there, through a guarded pointer) and the stop
// flag is not set, so a window that is destroyed during a pass is never called back. A
// song under way when the flag is set is measured to its end; none follows it.
// The name the pass's thread carries in the system's task list.
inline constexpr const char* kRetryThreadName = "aurel-retry";

RetryStop startRetryPass(const QStringList& candidates, QObject* receiver,
                         std::function<void(const QList<HardResult>&)> done);

} // namespace aurel
