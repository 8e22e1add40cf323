#pragma once

#include "core/library/SongWalk.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <thread>

namespace aurel {

// Walks the files and folders of one add (walkSongs) on a thread of its own, so that a
// big folder (a whole disk of 169 000 files) does not hold the window still, and hands
// the result back on the object's thread. One walk at a time.
//
// Threads: start, running, found and the destructor are called on the object's thread
// (the GUI thread); the walk runs on its own thread, which reads only the file system
// and the paths it was given, and emits `progress` from there. `finished` is emitted
// on the object's thread, from its event loop.
class LibraryScan : public QObject {
    Q_OBJECT

public:
    explicit LibraryScan(QObject* parent = nullptr);
    // A walk still running is cancelled and its thread joined: it stops before its next
    // entry, so this waits for at most one folder listing. Nothing is emitted after.
    ~LibraryScan() override;

    // Starts walking `paths`. False (nothing started) while a walk runs.
    bool start(const QStringList& paths);
    // From start until just before `finished`.
    bool running() const { return running_; }
    // Songs found so far by the walk running (or the last one).
    int found() const { return found_.load(std::memory_order_relaxed); }

signals:
    // Emitted on the walk's thread as the count grows: after the first folder listed,
    // then at most every kProgressMs.
    void progress(int found);
    // The walk ended; emitted on the object's thread.
    void finished(const aurel::SongWalkResult& result);

private:
    // Least time between two progress signals, in ms.
    static constexpr int kProgressMs = 200;

    void join();

    std::thread walker_;
    // Written by the walk's thread only before it posts its result; read on the
    // object's thread.
    std::atomic<bool> cancel_{false};
    std::atomic<int> found_{0};
    // Object's thread only.
    bool running_ = false;
};

} // namespace aurel
