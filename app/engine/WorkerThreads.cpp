#include "app/engine/WorkerThreads.h"

#include "app/engine/LeftRunningThreads.h"
#include "platform/threads/ThreadName.h"

#include <algorithm>

namespace aurel::detail {

WorkerThreads::WorkerThreads() : ends_(std::make_shared<Ends>()) {}

WorkerThreads::WorkerThreads(std::shared_ptr<Ends> ends, std::vector<Entry> entries)
    : ends_(std::move(ends)), entries_(std::move(entries)), closed_(true)
{
}

WorkerThreads::~WorkerThreads()
{
    std::vector<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        entries.swap(entries_);
    }
    for (Entry& entry : entries)
        entry.thread.request_stop();
    std::vector<Entry> own;
    for (Entry& entry : entries) {
        if (entry.thread.get_id() == std::this_thread::get_id())
            own.push_back(std::move(entry)); // joining it would wait for itself
        else
            entry.thread.join();
    }
    if (!own.empty())
        LeftRunningThreads::keep(std::unique_ptr<WorkerThreads>(new WorkerThreads(ends_, std::move(own))));
}

bool WorkerThreads::start(const char* name, Work work)
{
    reap();
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    const uint64_t id = nextId_++;
    // Room first: once the thread runs, its handle must find its place here.
    entries_.reserve(entries_.size() + 1);
    {
        std::lock_guard endsLock(ends_->mutex);
        ++ends_->running;
    }
    std::jthread thread;
    try {
        thread = std::jthread([ends = ends_, id, name, work = std::move(work)](std::stop_token stop) mutable {
            nameCurrentThread(name);
            work(std::move(stop));
            // What the work holds goes first: the last hold on its owner may be among
            // it, and the owner is then destroyed here, while this thread still counts
            // as running.
            work = nullptr;
            {
                std::lock_guard endsLock(ends->mutex);
                --ends->running;
                ends->ended.push_back(id);
            }
            ends->changed.notify_all();
        });
    } catch (...) {
        // No thread: it is not counted, and the caller learns why.
        {
            std::lock_guard endsLock(ends_->mutex);
            --ends_->running;
        }
        ends_->changed.notify_all();
        throw;
    }
    entries_.push_back({id, std::move(thread)});
    return true;
}

bool WorkerThreads::stopAndWait(Clock::time_point deadline)
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (Entry& entry : entries_)
            entry.thread.request_stop();
    }
    bool ended;
    {
        std::unique_lock endsLock(ends_->mutex);
        ended = ends_->changed.wait_until(endsLock, deadline, [&] { return ends_->running == 0; });
    }
    reap();
    return ended;
}

std::unique_ptr<WorkerThreads> WorkerThreads::takeRunning()
{
    reap();
    std::lock_guard lock(mutex_);
    closed_ = true;
    std::vector<Entry> running;
    running.swap(entries_);
    return std::unique_ptr<WorkerThreads>(new WorkerThreads(ends_, std::move(running)));
}

void WorkerThreads::reap()
{
    std::vector<std::jthread> ended;
    {
        std::lock_guard lock(mutex_);
        std::lock_guard endsLock(ends_->mutex);
        // Ends of threads that another set sharing the record holds stay for that set.
        std::vector<uint64_t> elsewhere;
        for (const uint64_t id : ends_->ended) {
            const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
            if (it == entries_.end()) {
                elsewhere.push_back(id);
                continue;
            }
            ended.push_back(std::move(it->thread));
            entries_.erase(it);
        }
        ends_->ended.swap(elsewhere);
    }
    // Outside the locks: an ended thread is past its last step, so each join returns at
    // once.
    for (std::jthread& thread : ended)
        thread.join();
}

int WorkerThreads::running() const
{
    std::lock_guard endsLock(ends_->mutex);
    return ends_->running;
}

int WorkerThreads::handles() const
{
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

} // namespace aurel::detail
