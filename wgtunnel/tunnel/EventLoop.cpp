#include "tunnel/EventLoop.h"

#include <future>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace wg {

EventLoop::EventLoop()
{
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
}

EventLoop::~EventLoop()
{
    stop();
    ::close(wakeFd_);
    ::close(epollFd_);
}

void EventLoop::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable())
            return;
        stopping_ = true;
    }
    wake();
    if (thread_.joinable() && !inLoopThread())
        thread_.join();
}

bool EventLoop::inLoopThread() const
{
    return std::this_thread::get_id() == threadId_;
}

void EventLoop::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

EventLoop::WatchId EventLoop::watch(int fd, std::uint32_t events, Handler handler)
{
    std::lock_guard lock(mutex_);
    const WatchId id = nextWatch_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0)
        return 0;
    watches_.emplace(id, std::make_shared<Watch>(Watch{fd, std::move(handler)}));
    return id;
}

void EventLoop::modify(WatchId id, std::uint32_t events)
{
    std::lock_guard lock(mutex_);
    const auto it = watches_.find(id);
    if (it == watches_.end())
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, it->second->fd, &ev);
}

void EventLoop::unwatch(WatchId id)
{
    std::lock_guard lock(mutex_);
    const auto it = watches_.find(id);
    if (it == watches_.end())
        return;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->second->fd, nullptr);
    watches_.erase(it);
}

void EventLoop::post(Task task)
{
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        first = posted_.empty();
        posted_.push_back(std::move(task));
    }
    // The loop takes all posted tasks at once, so only the first of a batch
    // needs to wake it; the loop itself looks for tasks before it waits.
    if (first && !inLoopThread())
        wake();
}

void EventLoop::runSync(const Task& task)
{
    if (inLoopThread()) {
        task();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            posted_.push_back([task, done] {
                task();
                done->set_value();
            });
        } else {
            done.reset();
        }
    }
    if (!done) {
        task();
        return;
    }
    wake();
    finished.wait();
}

EventLoop::TimerId EventLoop::after(std::chrono::milliseconds delay, Task task)
{
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextTimer_++;
        timers_.emplace(std::chrono::steady_clock::now() + delay, std::make_pair(id, std::move(task)));
    }
    wake();
    return id;
}

void EventLoop::cancel(TimerId id)
{
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == id) {
            timers_.erase(it);
            return;
        }
    }
}

int EventLoop::nextTimeoutMs()
{
    std::lock_guard lock(mutex_);
    if (!posted_.empty())
        return 0;
    if (timers_.empty())
        return -1;
    const auto wait = timers_.begin()->first - std::chrono::steady_clock::now();
    if (wait <= std::chrono::steady_clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void EventLoop::runDueTimers()
{
    const auto now = std::chrono::steady_clock::now();
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty() || timers_.begin()->first > now)
                return;
            task = std::move(timers_.begin()->second.second);
            timers_.erase(timers_.begin());
        }
        task();
    }
}

void EventLoop::runPosted()
{
    std::vector<Task> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(posted_);
    }
    for (auto& task : tasks)
        task();
}

void EventLoop::run()
{
    constexpr int maxEvents = 64;
    epoll_event events[maxEvents];
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
        }
        const int n = epoll_wait(epollFd_, events, maxEvents, nextTimeoutMs());
        for (int i = 0; i < n; ++i) {
            const WatchId id = events[i].data.u64;
            if (id == 0) {
                std::uint64_t count;
                [[maybe_unused]] const auto r = ::read(wakeFd_, &count, sizeof count);
                continue;
            }
            std::shared_ptr<Watch> w;
            {
                std::lock_guard lock(mutex_);
                const auto it = watches_.find(id);
                if (it != watches_.end())
                    w = it->second;
            }
            if (w)
                w->handler(events[i].events);
        }
        runPosted();
        runDueTimers();
    }
    // Tasks posted before the stop still run (they close sockets and wake
    // callers of runSync); timers are dropped.
    runPosted();
    std::lock_guard lock(mutex_);
    timers_.clear();
}

} // namespace wg
