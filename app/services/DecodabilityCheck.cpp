#include "app/services/DecodabilityCheck.h"

#include "app/engine/LeftRunningThreads.h"
#include "core/audio/DecodableAudio.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace aurel {

DecodabilityCheck::DecodabilityCheck(QObject* parent)
    : DecodabilityCheck([](const std::string& path,
                           const std::function<bool()>& stopRequested) { return hasDecodableAudio(path, stopRequested); },
                        parent)
{
}

DecodabilityCheck::DecodabilityCheck(CheckFile check, QObject* parent)
    : QObject(parent)
    , check_(std::move(check))
{
}

DecodabilityCheck::~DecodabilityCheck()
{
    stop();
}

void DecodabilityCheck::setCheckFile(CheckFile check)
{
    check_ = std::move(check);
}

bool DecodabilityCheck::check(const QString& path, QObject* context, Answer answer)
{
    if (stopped_)
        return false;
    waiting_.push_back({path, QPointer<QObject>(context), std::move(answer)});
    startNext();
    return true;
}

int DecodabilityCheck::pending() const
{
    return int(waiting_.size()) + (underWay_ ? 1 : 0);
}

bool DecodabilityCheck::stop(std::chrono::milliseconds bound)
{
    stopped_ = true;
    waiting_.clear();
    underWay_.reset();
    // A check that does not end in time (see the class comment) leaves its thread to the
    // keeper, which joins it once it ends.
    return detail::LeftRunningThreads::stopOrKeep(threads_, bound);
}

void DecodabilityCheck::startNext()
{
    if (stopped_ || underWay_ || waiting_.empty())
        return;
    underWay_ = std::move(waiting_.front());
    waiting_.pop_front();
    // Everything the thread uses is copied here, on the GUI thread; the guarded pointer
    // too, as it may only be made where this object dies.
    const bool started = threads_.start(
        kDecodabilityThreadName,
        [path = underWay_->path.toStdString(), check = check_, application = QCoreApplication::instance(),
         self = QPointer<DecodabilityCheck>(this)](std::stop_token token) { run(token, path, check, application, self); });
    if (!started) {
        // The set is closed only by stop(), which empties the queue first.
        underWay_.reset();
        waiting_.clear();
    }
}

void DecodabilityCheck::run(const std::stop_token& token, const std::string& path, const CheckFile& check,
                            QObject* application, const QPointer<DecodabilityCheck>& self)
{
    const bool decodable = check(path, [&token] { return token.stop_requested(); });
    // A stopped check answers nobody. The stop is asked for on the GUI thread before the
    // application goes, and a thread that saw no stop here posts at once: the application
    // object outlives every check that posts to it.
    if (token.stop_requested() || !application)
        return;
    QMetaObject::invokeMethod(
        application,
        [token, self, decodable] {
            // GUI thread: the object may have been stopped, or destroyed, since.
            if (self && !token.stop_requested())
                self->deliver(decodable);
        },
        Qt::QueuedConnection);
}

void DecodabilityCheck::deliver(bool decodable)
{
    if (stopped_ || !underWay_)
        return;
    Request answered = std::move(*underWay_);
    underWay_.reset();
    // The answer may ask for another check (which then starts at once) or end the window
    // that owns the context; this object is looked at again only while it is there.
    const QPointer<DecodabilityCheck> alive(this);
    if (answered.context && answered.answer)
        answered.answer(decodable);
    if (alive)
        startNext();
}

} // namespace aurel
