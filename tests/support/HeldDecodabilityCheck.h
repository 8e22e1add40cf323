#pragma once

#include "app/services/DecodabilityCheck.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace aurel::test {

// A check whether a file gives sound that the test holds until it lets it go, with the
// answer the test gives; it records the files it was asked for. Shared with the check's
// thread, which may outlive a failed test's scope. A held check does not look at its
// stop request (a file that stopped answering) unless made with `honourStop`. A check
// held for longer than kHoldLimit lets itself go (answering "no sound") and says so in
// `expired`: a check made where the test cannot release it (the GUI thread itself) fails
// the test instead of hanging it.
struct HeldDecodabilityCheck : std::enable_shared_from_this<HeldDecodabilityCheck> {
    // Waits look at the state every few ms, under `mutex`, instead of waiting on a
    // condition variable: ThreadSanitizer here does not see a timed wait give the mutex
    // back and take it again, and reports races that are none.
    std::mutex mutex;
    bool released = false; // guarded by mutex
    bool answer = true;    // guarded by mutex
    QStringList asked;     // guarded by mutex
    int inside = 0;        // checks under way now; guarded by mutex
    bool expired = false;  // a check let itself go; guarded by mutex

    static constexpr std::chrono::seconds kHoldLimit{20};
    static constexpr std::chrono::milliseconds kLookEvery{2};

    DecodabilityCheck::CheckFile function(bool honourStop = false)
    {
        return [self = shared_from_this(), honourStop](const std::string& path,
                                                        const std::function<bool()>& stopRequested) {
            std::unique_lock lock(self->mutex);
            self->asked << QString::fromStdString(path);
            ++self->inside;
            const auto limit = std::chrono::steady_clock::now() + kHoldLimit;
            while (!self->released && !(honourStop && stopRequested())) {
                if (std::chrono::steady_clock::now() > limit) {
                    self->expired = true;
                    break;
                }
                lock.unlock();
                std::this_thread::sleep_for(kLookEvery);
                lock.lock();
            }
            --self->inside;
            return self->released && self->answer;
        };
    }
    // Lets the held checks and those to come answer `decodable`.
    void release(bool decodable)
    {
        std::lock_guard lock(mutex);
        released = true;
        answer = decodable;
    }
    // The checks to come are held again.
    void hold()
    {
        std::lock_guard lock(mutex);
        released = false;
    }
    QStringList filesAsked()
    {
        std::lock_guard lock(mutex);
        return asked;
    }
    bool letItselfGo()
    {
        std::lock_guard lock(mutex);
        return expired;
    }
    int checksUnderWay()
    {
        std::lock_guard lock(mutex);
        return inside;
    }
    // Waits, without running the event loop, until `count` checks have been asked for.
    bool waitForAsked(int count, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (filesAsked().size() < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(kLookEvery);
        }
        return true;
    }
};

// Lets the held checks go at the end of a scope, also when an assertion left it early.
struct ReleaseChecksAtEnd {
    std::shared_ptr<HeldDecodabilityCheck> held;
    ~ReleaseChecksAtEnd() { held->release(false); }
};

} // namespace aurel::test
