#include "tunnel/LwipCore.h"

#include "tunnel/LwipHeaders.h"

#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include <sodium.h>

namespace wg {

void LwipCore::start()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct Started {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
        } started;
        [[maybe_unused]] const int sodium = sodium_init();
        tcpip_init(
            [](void* arg) {
                auto* s = static_cast<Started*>(arg);
                std::lock_guard lock(s->mutex);
                s->done = true;
                s->cv.notify_all();
            },
            &started);
        std::unique_lock lock(started.mutex);
        started.cv.wait(lock, [&] { return started.done; });
    });
}

namespace {

struct ThreadLock {
    bool held = false;
    std::vector<std::function<void()>> deferred;
};

ThreadLock& threadLock()
{
    thread_local ThreadLock state;
    return state;
}

} // namespace

LwipCore::Lock::Lock()
{
    start();
    LOCK_TCPIP_CORE();
    threadLock().held = true;
}

LwipCore::Lock::~Lock()
{
    ThreadLock& state = threadLock();
    std::vector<std::function<void()>> done;
    while (!state.deferred.empty()) {
        std::vector<std::function<void()>> tasks;
        tasks.swap(state.deferred);
        for (auto& task : tasks)
            task();
        // What the tasks captured is released after the lock.
        std::move(tasks.begin(), tasks.end(), std::back_inserter(done));
    }
    state.held = false;
    UNLOCK_TCPIP_CORE();
}

bool LwipCore::atRelease(std::function<void()> task)
{
    ThreadLock& state = threadLock();
    if (!state.held)
        return false;
    state.deferred.push_back(std::move(task));
    return true;
}

void LwipCore::toLwip(const IpAddress& address, ip_addr& out)
{
    std::memset(&out, 0, sizeof out);
    const IpAddress plain = address.unmapped();
    if (plain.isV4()) {
        IP_SET_TYPE_VAL(out, IPADDR_TYPE_V4);
        std::memcpy(&ip_2_ip4(&out)->addr, plain.data(), 4);
    } else {
        IP_SET_TYPE_VAL(out, IPADDR_TYPE_V6);
        std::memcpy(ip_2_ip6(&out)->addr, plain.data(), 16);
    }
}

IpAddress LwipCore::fromLwip(const ip_addr& address)
{
    if (IP_IS_V4_VAL(address)) {
        std::array<std::uint8_t, 4> bytes;
        std::memcpy(bytes.data(), &ip_2_ip4(&address)->addr, 4);
        return IpAddress::v4(bytes);
    }
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), ip_2_ip6(&address)->addr, 16);
    return IpAddress::v6(bytes);
}

std::uint16_t LwipCore::randomPort()
{
    return static_cast<std::uint16_t>(49152 + randombytes_uniform(65536 - 49152));
}

} // namespace wg
