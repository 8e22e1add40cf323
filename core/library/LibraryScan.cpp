#include "core/library/LibraryScan.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace aurel {

LibraryScan::LibraryScan(QObject* parent) : QObject(parent) {}

LibraryScan::~LibraryScan()
{
    cancel_.store(true);
    // The result the walk may have posted already dies with this object, unread.
    join();
}

void LibraryScan::join()
{
    if (walker_.joinable())
        walker_.join();
}

bool LibraryScan::start(const QStringList& paths)
{
    if (running_)
        return false;
    join(); // the last walk's thread has posted its result and is ending
    running_ = true;
    cancel_.store(false);
    found_.store(0);
    walker_ = std::thread([this, paths] {
        QElapsedTimer sinceProgress;
        int told = -1;
        auto folderDone = [&] {
            const int now = found();
            if (now == told || (sinceProgress.isValid() && sinceProgress.elapsed() < kProgressMs))
                return;
            told = now;
            sinceProgress.start();
            emit progress(now);
        };
        SongWalkResult result = walkSongs(paths, &cancel_, &found_, folderDone);
        if (result.cancelled)
            return; // only the destructor cancels
        // Queued to this object: dropped unread when the object is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result)] {
                running_ = false;
                join();
                emit finished(result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace aurel
