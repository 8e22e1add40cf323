#include "app/engine/PreciseQueue.h"

#include <algorithm>
#include <chrono>

namespace aurel::detail {
namespace {

// Workers are woken whenever playback stops or a song starts; the time-out is only a
// backstop, so the library queue can never stall for longer than this.
constexpr auto kWorkerBackstop = std::chrono::seconds(1);

} // namespace

void PreciseQueue::close()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        queue_.clear(); // quitting never waits on queued measurements
        queued_.clear();
        toCheck_.clear();
    }
    cv_.notify_all();
}

void PreciseQueue::pushFront(const std::string& path)
{
    {
        std::lock_guard lock(mutex_);
        if (quit_ || (!queue_.empty() && queue_.front() == path))
            return;
        if (queued_.count(path))
            queue_.erase(std::find(queue_.begin(), queue_.end(), path));
        queue_.push_front(path);
        queued_.insert(path);
    }
    cv_.notify_one();
}

void PreciseQueue::pushBack(const std::vector<std::string>& paths)
{
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        if (quit_)
            return;
        for (const auto& path : paths) {
            if (queued_.insert(path).second) {
                queue_.push_back(path);
                added = true;
            }
        }
    }
    if (added)
        cv_.notify_all();
}

void PreciseQueue::pushToCheck(std::vector<std::string> paths)
{
    if (paths.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        if (quit_)
            return;
        toCheck_.push_back(std::move(paths));
    }
    cv_.notify_one();
}

std::optional<PreciseQueue::Job> PreciseQueue::take(const MayTake& mayTake, std::stop_token stop,
                                                    const std::function<void()>& beforeWaiting)
{
    std::unique_lock lock(mutex_);
    bool toldWaiting = !beforeWaiting;
    for (;;) {
        if (quit_ || stop.stop_requested())
            return std::nullopt;
        if (!toCheck_.empty()) {
            Job job{std::move(toCheck_.front()), {}};
            toCheck_.pop_front();
            return job;
        }
        if (!queue_.empty() && mayTake(queue_.front()))
            break;
        if (!toldWaiting) {
            // Outside the lock, so that the GUI thread's pushes never wait for it; what
            // came meanwhile is looked at again before the wait.
            toldWaiting = true;
            lock.unlock();
            beforeWaiting();
            lock.lock();
            continue;
        }
        // Until there is work this worker may take, it is asked to stop, or the backstop.
        cv_.wait_for(lock, stop, kWorkerBackstop,
                     [&] { return quit_ || !toCheck_.empty() || (!queue_.empty() && mayTake(queue_.front())); });
    }
    Job job{{}, std::move(queue_.front())};
    queue_.pop_front();
    queued_.erase(job.toMeasure);
    return job;
}

std::vector<std::string> PreciseQueue::snapshot() const
{
    std::lock_guard lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

} // namespace aurel::detail
