#pragma once

#include "app/services/DecodabilityCheck.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace aurel::test {

// A check whether a file gives sound that the test holds until it lets it go, with the
// answer the test gives; it records the files it was asked for. Shared with the check's
// thread, which may outlive a failed test's scope. A held check does not look at its
// stop request (a file that stopped answering) unless made with `honourStop`. A check
// held for longer than kHoldLimit lets itself go (answering "no sound") and says so in
// `expired`: a check made where the test cannot release it (the GUI thread itself) fails
// the test instead of hanging it.
struct HeldDecodabilityCheck : std::enable_shared_from_this<HeldDecodabilityCheck> {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false; // guarded by mutex
    bool answer = true;    // guarded by mutex
    QStringList asked;     // guarded by mutex
    int inside = 0;        // checks under way now; guarded by mutex
    bool expired = false;  // a check let itself go; guarded by mutex

    static constexpr std::chrono::seconds kHoldLimit{20};

    DecodabilityCheck::CheckFile function(bool honourStop = false)
    {
        return [self = shared_from_this(), honourStop](const std::string& path,
                                                        const std::function<bool()>& stopRequested) {
            std::unique_lock lock(self->mutex);
            self->asked << QString::fromStdString(path);
            ++self->inside;
            self->changed.notify_all();
            // A stop request is no event this can wait on: looked at every few ms.
            const auto limit = std::chrono::steady_clock::now() + kHoldLimit;
            while (!self->released && !(honourStop && stopRequested())) {
                if (std::chrono::steady_clock::now() > limit) {
                    self->expired = true;
                    break;
                }
                self->changed.wait_for(lock, std::chrono::milliseconds(5));
            }
            --self->inside;
            self->changed.notify_all();
            return self->released && self->answer;
        };
    }
    // Lets the held checks and those to come answer `decodable`.
    void release(bool decodable)
    {
        {
            std::lock_guard lock(mutex);
            released = true;
            answer = decodable;
        }
        changed.notify_all();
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
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return asked.size() >= count; });
    }
};

// Lets the held checks go at the end of a scope, also when an assertion left it early.
struct ReleaseChecksAtEnd {
    std::shared_ptr<HeldDecodabilityCheck> held;
    ~ReleaseChecksAtEnd() { held->release(false); }
};

} // namespace aurel::test
