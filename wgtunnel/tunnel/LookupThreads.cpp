#include "tunnel/LookupThreads.h"

namespace wg {

LookupThreads::LookupThreads()
    : joiner_([this] { joinFinished(); })
{
}

LookupThreads::~LookupThreads()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    joiner_.join();
}

LookupThreads& LookupThreads::process()
{
    // Never destroyed: the process's end does not wait for a lookup that
    // still hangs (a name server that never answers keeps getaddrinfo busy
    // for as long as the resolver's own time-outs allow); it ends with the
    // process, which no longer needs its answer.
    static LookupThreads* const threads = new LookupThreads;
    return *threads;
}

void LookupThreads::run(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_++;
    // Made under the lock: the thread reports its end only after it is
    // listed.
    std::thread thread([this, id, work = std::move(work)] {
        work();
        {
            std::lock_guard done(mutex_);
            finished_.push_back(id);
        }
        changed_.notify_all();
    });
    threads_.emplace(id, std::move(thread));
}

std::size_t LookupThreads::count() const
{
    std::lock_guard lock(mutex_);
    return threads_.size() + joining_;
}

void LookupThreads::joinFinished()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !finished_.empty() || (stopping_ && threads_.empty()); });
        if (finished_.empty())
            return;
        std::vector<std::thread> ended;
        for (const std::uint64_t id : finished_) {
            const auto it = threads_.find(id);
            ended.push_back(std::move(it->second));
            threads_.erase(it);
        }
        finished_.clear();
        joining_ = ended.size();
        lock.unlock();
        for (auto& thread : ended)
            thread.join();
        lock.lock();
        joining_ = 0;
    }
}

} // namespace wg
