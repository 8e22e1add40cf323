#pragma once

#include "app/engine/WorkerThreads.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>

namespace aurel {

// The look at the disk for the songs of the lists read at start: which of them no
// longer exist (deleted, or on a drive that is not mounted). The lists are shown as
// stored first; this look runs on a thread of its own, so that a library of 100 000
// songs costs no call on the file system per song before the window shows, and a
// folder that is slow to answer does not hold the window still.
//
// GUI thread only: start, stop, the destructor and `finished`. The look runs on its
// thread and hands its result to the GUI thread through a queued call.
//
// stop() asks the look to end (it then looks at no further song) and waits for it at
// most kStopBound. A look still running after that is blocked inside one call on a
// drive that does not answer; its handle goes to LeftRunningThreads, which joins it once
// it has ended, and it reports nothing any more.
class SongExistenceCheck : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kStopBound{1000};

    explicit SongExistenceCheck(QObject* parent = nullptr);
    // stop(), when it has not run.
    ~SongExistenceCheck() override;

    // Looks at `songs` on the check's thread; `finished` follows. Nothing once stopped.
    void start(const QStringList& songs);
    // A look was started and its result has not been handed over yet.
    bool running() const { return looking; }
    // Asks the look to stop and waits for it at most `bound`; it reports nothing after.
    void stop(std::chrono::milliseconds bound = kStopBound);

signals:
    // The songs among those given to start() that are not on disk, in their order.
    void finished(const QStringList& missing);

private:
    // Shared with the thread: whether its result may still be handed over. `mutex`
    // guards `open`; the thread posts its result under it, stop() closes it under it,
    // so nothing is posted to a check that has gone.
    struct Delivery {
        std::mutex mutex;
        bool open = true;
    };

    std::shared_ptr<Delivery> delivery = std::make_shared<Delivery>();
    detail::WorkerThreads thread;
    bool looking = false;
    bool stopped = false;
};

} // namespace aurel
