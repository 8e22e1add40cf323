#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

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

} // namespace aurel::test
