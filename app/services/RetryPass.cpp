#include "app/services/RetryPass.h"

#include "app/engine/LeftRunningThreads.h"
#include "core/analysis/PitchDetector.h"
#include "core/audio/DecodableAudio.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <string>
#include <utility>

namespace aurel {

HardResult measureThoroughly(const QString& path)
{
    const std::string song = path.toStdString();
    const PitchResult r = detectThoroughly(song);
    HardResult result{path, 0, 0, {}};
    if (r.hz > 0) {
        result.hz = r.hz;
        result.confidence = r.confidence;
    } else {
        result.reason = QString::fromStdString(PitchDetector::create()->failureSummary(song));
        result.undecodable = !hasDecodableAudio(song);
    }
    return result;
}

RetryPass::RetryPass(QObject* parent)
    : RetryPass(measureThoroughly, parent)
{
}

RetryPass::RetryPass(MeasureSong measure, QObject* parent)
    : QObject(parent)
    , measure_(std::move(measure))
{
}

RetryPass::~RetryPass()
{
    stop();
}

bool RetryPass::start(const QStringList& candidates)
{
    if (stopped_ || busy_)
        return false;
    // Everything the thread uses is copied here, on the GUI thread; the guarded pointer
    // too, as it may only be made where this object dies.
    const bool started = threads_.start(
        kRetryThreadName, [candidates, measure = measure_, application = QCoreApplication::instance(),
                           self = QPointer<RetryPass>(this)](std::stop_token token) {
            run(token, candidates, measure, application, self);
        });
    busy_ = started;
    return started;
}

bool RetryPass::stop(std::chrono::milliseconds bound)
{
    stopped_ = true;
    // A song that does not end in time (see the class comment) leaves its thread to the
    // keeper, which joins it once it ends.
    return detail::LeftRunningThreads::stopOrKeep(threads_, bound);
}

void RetryPass::run(const std::stop_token& token, const QStringList& candidates, const MeasureSong& measure,
                    QObject* application, const QPointer<RetryPass>& self)
{
    QList<HardResult> results;
    for (const QString& path : candidates) {
        if (token.stop_requested())
            return;
        results.append(measure(path));
    }
    // A stopped pass reports nothing. The stop is asked for on the GUI thread before the
    // application goes, and a thread that saw no stop here posts at once: the
    // application object outlives every pass that posts to it.
    if (token.stop_requested() || !application)
        return;
    // Posted as a std::function, the form of every queued call to the GUI thread, which
    // the ThreadSanitizer suppressions know (Qt's hand-over is not instrumented).
    std::function<void()> delivery = [token, self, results = std::move(results)] {
        // GUI thread: the object may have been stopped, or destroyed, since.
        if (self && !token.stop_requested())
            self->deliver(results);
    };
    QMetaObject::invokeMethod(application, std::move(delivery), Qt::QueuedConnection);
}

void RetryPass::deliver(const QList<HardResult>& results)
{
    busy_ = false;
    emit finished(results);
}

} // namespace aurel
