#include "app/engine/PreciseQueue.h"

#include "platform/threads/ThreadPriority.h"

#include <algorithm>

namespace aurel::detail {
namespace {

// Workers are woken whenever playback stops or a song starts; the time-out is only a
// backstop, so the library queue can never stall for longer than this.
constexpr auto kWorkerBackstop = std::chrono::seconds(1);

} // namespace

PreciseQueue::~PreciseQueue()
{
    // close() joined or detached every worker; this is for a queue never closed.
    close(std::chrono::milliseconds(0));
}

void PreciseQueue::start(int count, const std::function<void()>& work)
{
    {
        std::lock_guard lock(mutex_);
        running_ += count;
    }
    for (int i = 0; i < count; ++i) {
        workers_.emplace_back([this, work] {
            lowerCurrentThreadPriority();
            work();
            {
                std::lock_guard lock(mutex_);
                --running_;
            }
            cv_.notify_all();
        });
    }
}

bool PreciseQueue::close(std::chrono::milliseconds maxWait)
{
    bool ended;
    {
        std::unique_lock lock(mutex_);
        quit_ = true;
        queue_.clear(); // quitting never waits on queued measurements
        queued_.clear();
        toCheck_.clear();
        cv_.notify_all();
        ended = cv_.wait_for(lock, maxWait, [&] { return running_ == 0; });
    }
    for (auto& worker : workers_) {
        if (ended)
            worker.join();
        else
            worker.detach();
    }
    workers_.clear();
    return ended;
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

std::optional<PreciseQueue::Job> PreciseQueue::take(const MayTake& mayTake)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (quit_)
            return std::nullopt;
        if (!toCheck_.empty()) {
            Job job{std::move(toCheck_.front()), {}};
            toCheck_.pop_front();
            return job;
        }
        if (!queue_.empty() && mayTake(queue_.front()))
            break;
        cv_.wait_for(lock, kWorkerBackstop);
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
