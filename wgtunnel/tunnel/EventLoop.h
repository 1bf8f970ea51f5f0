#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace wg {

// One thread that waits on host sockets with epoll and runs their handlers,
// posted tasks and timers, in that thread only. Every method may be called
// from any thread. A handler that was unwatched is not called again, except
// for a call that is already running in the loop thread.
class EventLoop {
public:
    using Handler = std::function<void(std::uint32_t events)>;
    using Task = std::function<void()>;
    using WatchId = std::uint64_t;
    using TimerId = std::uint64_t;

    EventLoop();
    ~EventLoop(); // stops the thread; posted tasks still run, timers are dropped
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Watches fd for the epoll events given (EPOLLIN, EPOLLOUT; level
    // triggered). Returns 0 when epoll refuses the fd.
    WatchId watch(int fd, std::uint32_t events, Handler handler);
    void modify(WatchId id, std::uint32_t events);
    // Stops watching; the caller still owns and closes the fd.
    void unwatch(WatchId id);

    void post(Task task);
    // Runs the task in the loop thread and waits for it; runs it at once
    // when called from the loop thread or after the loop has stopped.
    void runSync(const Task& task);

    TimerId after(std::chrono::milliseconds delay, Task task);
    void cancel(TimerId id);

    bool inLoopThread() const;
    // Stops the thread and waits for it (never from the loop thread itself).
    void stop();

private:
    struct Watch {
        int fd;
        Handler handler;
    };

    void run();
    void wake();
    int nextTimeoutMs();
    void runDueTimers();
    void runPosted();

    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    std::thread::id threadId_;

    // Guards everything below; handlers, tasks and timers run without it.
    std::mutex mutex_;
    bool stopping_ = false;
    WatchId nextWatch_ = 1;
    std::unordered_map<WatchId, std::shared_ptr<Watch>> watches_;
    std::vector<Task> posted_;
    TimerId nextTimer_ = 1;
    std::multimap<std::chrono::steady_clock::time_point, std::pair<TimerId, Task>> timers_;
};

} // namespace wg
