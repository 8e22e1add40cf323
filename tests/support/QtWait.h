#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace aurel::test {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
template <class Done>
bool waitUntil(Done done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
inline void pump(int ms)
{
    waitUntil([] { return false; }, ms);
}

// Runs the event loop until everything posted before this call has been handled: a
// zero-delay call posted now runs after it. The event to wait for before checking that
// something posted (a deferred refresh, a queued removal, a menu opened later) did not
// happen. False when the call did not run within `timeoutMs`.
inline bool waitForPostedEvents(int timeoutMs = 10000)
{
    QObject context;
    bool ran = false;
    QTimer::singleShot(0, &context, [&ran] { ran = true; });
    return waitUntil([&ran] { return ran; }, timeoutMs);
}

// Waits until `done` holds or `timeoutMs` passes without running the event loop, so that
// nothing posted meanwhile is handled yet (what another thread does is waited for);
// returns `done()`.
template <class Done>
bool waitWithoutEvents(Done done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QThread::msleep(2);
    }
    return true;
}

} // namespace aurel::test
