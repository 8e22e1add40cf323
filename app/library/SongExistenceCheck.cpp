#include "app/library/SongExistenceCheck.h"

#include "app/engine/LeftRunningThreads.h"
#include "core/library/SongListFile.h"

#include <QMetaObject>

#include <utility>

namespace aurel {

SongExistenceCheck::SongExistenceCheck(QObject* parent) : QObject(parent) {}

SongExistenceCheck::~SongExistenceCheck()
{
    stop();
}

void SongExistenceCheck::start(const QStringList& songs)
{
    if (stopped)
        return;
    looking = true;
    thread.start("aurel-exists", [this, songs, delivery = delivery](std::stop_token stop) {
        const QStringList missing = SongListFile::missingAmong(songs, stop);
        if (stop.stop_requested())
            return;
        std::lock_guard lock(delivery->mutex);
        if (!delivery->open)
            return;
        // Posted to the check itself: the call is dropped if the check goes before it
        // runs (stop() closes the delivery first, under the same lock).
        QMetaObject::invokeMethod(
            this,
            [this, missing] {
                looking = false;
                emit finished(missing);
            },
            Qt::QueuedConnection);
    });
}

void SongExistenceCheck::stop(std::chrono::milliseconds bound)
{
    if (stopped)
        return;
    stopped = true;
    looking = false;
    {
        std::lock_guard lock(delivery->mutex);
        delivery->open = false;
    }
    detail::LeftRunningThreads::stopOrKeep(thread, bound);
}

} // namespace aurel
