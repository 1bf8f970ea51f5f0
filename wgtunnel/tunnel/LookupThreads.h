#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace wg {

// Owner of the threads of blocking name lookups. A lookup cannot be
// interrupted, and its caller may stop waiting for it long before it ends,
// so its thread belongs to neither: it runs on here, and this owner joins it
// as soon as it ends, on a joiner thread of its own. The destructor waits
// for the lookups still running; the process's owner is never destroyed.
class LookupThreads {
public:
    LookupThreads();
    ~LookupThreads();
    LookupThreads(const LookupThreads&) = delete;
    LookupThreads& operator=(const LookupThreads&) = delete;

    // Runs `work` in a new thread owned here; throws std::system_error when
    // no thread can be made.
    void run(std::function<void()> work);
    // Threads started here and not joined yet.
    std::size_t count() const;

    // The owner of every tunnel's lookups, for the whole process. It stays
    // until the process's end, which does not wait for the lookups still
    // running: they end with the process.
    static LookupThreads& process();

private:
    void joinFinished();

    mutable std::mutex mutex_; // guards threads_, finished_, joining_ and stopping_
    std::condition_variable changed_;
    std::map<std::uint64_t, std::thread> threads_;
    std::vector<std::uint64_t> finished_;
    // Taken out of threads_ and being joined now.
    std::size_t joining_ = 0;
    std::uint64_t next_ = 0;
    bool stopping_ = false;
    std::thread joiner_;
};

} // namespace wg
