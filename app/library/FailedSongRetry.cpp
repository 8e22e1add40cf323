#include "app/library/FailedSongRetry.h"

#include "core/analysis/PitchDetector.h"
#include "platform/threads/ThreadName.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <string>
#include <thread>

namespace aurel {

RetryStop startRetryPass(const QStringList& candidates, QObject* receiver,
                         std::function<void(const QList<HardResult>&)> done)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Everything the thread uses is copied here, on the GUI thread.
    std::thread([candidates, stop, guard = QPointer<QObject>(receiver), done = std::move(done)] {
        nameCurrentThread(kRetryThreadName);
        QList<HardResult> results;
        for (const QString& path : candidates) {
            if (stop->load())
                return;
            const std::string song = path.toStdString();
            const PitchResult r = detectThoroughly(song);
            HardResult result{path, 0, 0, {}};
            if (r.hz > 0) {
                result.hz = r.hz;
                result.confidence = r.confidence;
            } else {
                result.reason = QString::fromStdString(PitchDetector::create()->failureSummary(song));
            }
            results.append(result);
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (stop->load() || !app)
            return;
        // Posted to the application object, which outlives every window: the guarded
        // pointer and the flag are read on the GUI thread, where the receiver dies.
        QMetaObject::invokeMethod(
            app,
            [guard, stop, done, results] {
                if (guard && !stop->load())
                    done(results);
            },
            Qt::QueuedConnection);
    }).detach();
    return stop;
}

} // namespace aurel
