#include "core/save/SaveControl.h"

#include <unistd.h>

#include <utility>

namespace aurel {

void SaveControl::cancel()
{
    // Under the lock, so that a step run by unlessCancelled is either finished before the
    // flag is set or never started.
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.store(true);
}

bool SaveControl::cancelAndWait(std::chrono::milliseconds wait)
{
    cancel();
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ended = ended_.wait_for(lock, wait, [this] { return running_ == 0; });
    // What is left belongs to saves that are still busy (a measurement that does not
    // look at the flag): their copies are lost either way, their litter need not stay.
    for (const std::string& path : temporaries_)
        ::unlink(path.c_str());
    temporaries_.clear();
    return ended;
}

bool SaveControl::begin()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_.load())
        return false;
    ++running_;
    return true;
}

void SaveControl::end()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        --running_;
    }
    ended_.notify_all();
}

bool SaveControl::createTemporary(const std::function<std::string()>& create)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_.load())
        return false;
    if (std::string path = create(); !path.empty())
        temporaries_.insert(std::move(path));
    return true;
}

void SaveControl::releaseTemporary(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    temporaries_.erase(path);
}

bool SaveControl::unlessCancelled(const std::function<void()>& step)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_.load())
        return false;
    step();
    return true;
}

} // namespace aurel
