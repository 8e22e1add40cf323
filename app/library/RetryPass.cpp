#include "app/library/RetryPass.h"

#include "core/analysis/PitchDetector.h"
#include "platform/threads/ThreadName.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <mutex>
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
    }
    return result;
}

// Set by a pass's thread as its last step; shared by the thread and its RetryPass, so it
// lives as long as the later of the two.
struct RetryPass::Ending {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false; // guarded by mutex
};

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
    // A song that outlasted the bound is waited for here, by worker_'s destructor: the
    // thread holds nothing of this object, so waiting is all that is left to do.
}

bool RetryPass::start(const QStringList& candidates)
{
    if (stopped_ || busy_)
        return false;
    // The previous pass delivered its results, so its thread has ended or is only
    // returning: joining it takes no time.
    if (worker_.joinable())
        worker_.join();
    ending_ = std::make_shared<Ending>();
    busy_ = true;
    // Everything the thread uses is copied here, on the GUI thread; the guarded pointer
    // too, as it may only be made where this object dies.
    worker_ = std::jthread(&RetryPass::run, candidates, measure_, ending_, QCoreApplication::instance(),
                           QPointer<RetryPass>(this));
    return true;
}

bool RetryPass::stop(std::chrono::milliseconds bound)
{
    stopped_ = true;
    if (!worker_.joinable())
        return true;
    worker_.request_stop();
    bool ended = false;
    {
        std::unique_lock lock(ending_->mutex);
        ended = ending_->changed.wait_for(lock, bound, [this] { return ending_->ended; });
    }
    if (!ended)
        return false;
    worker_.join();
    return true;
}

void RetryPass::run(std::stop_token token, QStringList candidates, MeasureSong measure,
                    std::shared_ptr<Ending> ending, QObject* application, QPointer<RetryPass> self)
{
    nameCurrentThread(kRetryThreadName);
    QList<HardResult> results;
    for (const QString& path : candidates) {
        if (token.stop_requested())
            break;
        results.append(measure(path));
    }
    // A stopped pass reports nothing. The stop is asked for on the GUI thread before the
    // application goes, and a thread that saw no stop here posts at once: the
    // application object outlives every pass that posts to it.
    if (!token.stop_requested() && application) {
        QMetaObject::invokeMethod(
            application,
            [token, self, results = std::move(results)] {
                // GUI thread: the object may have been stopped, or destroyed, since.
                if (self && !token.stop_requested())
                    self->deliver(results);
            },
            Qt::QueuedConnection);
    }
    // What the thread holds goes before it counts as ended.
    candidates.clear();
    measure = nullptr;
    self.clear();
    {
        std::lock_guard lock(ending->mutex);
        ending->ended = true;
    }
    ending->changed.notify_all();
}

void RetryPass::deliver(const QList<HardResult>& results)
{
    busy_ = false;
    emit finished(results);
}

} // namespace aurel
