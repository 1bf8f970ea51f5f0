#include "tunnel/SystemResolver.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

namespace wg {
namespace {

struct Pending {
    std::mutex mutex; // guards the fields below
    std::condition_variable cv;
    bool done = false;
    std::vector<IpAddress> addresses;
    std::string error;
};

void lookUp(const std::string& host, Pending& pending)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    std::vector<IpAddress> addresses;
    std::string error;
    if (rc != 0) {
        error = rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : std::string(gai_strerror(rc));
    } else {
        for (auto* ai = list; ai; ai = ai->ai_next) {
            if (ai->ai_family == AF_INET) {
                std::array<std::uint8_t, 4> b;
                std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
                addresses.push_back(IpAddress::v4(b));
            } else if (ai->ai_family == AF_INET6) {
                std::array<std::uint8_t, 16> b;
                std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
                addresses.push_back(IpAddress::v6(b));
            }
        }
        ::freeaddrinfo(list);
    }
    std::lock_guard lock(pending.mutex);
    pending.addresses = std::move(addresses);
    pending.error = std::move(error);
    pending.done = true;
    pending.cv.notify_all();
}

} // namespace

ResolveResult SystemResolver::pick(const std::vector<IpAddress>& addresses)
{
    if (addresses.empty())
        return {std::nullopt, "keine Adresse"};
    for (const auto& a : addresses) {
        if (a.unmapped().isV4())
            return {a.unmapped(), {}};
    }
    return {addresses.front(), {}};
}

ResolveResult SystemResolver::resolve(const std::string& host)
{
    return resolve(host, deadline);
}

ResolveResult SystemResolver::resolve(const std::string& host, std::chrono::milliseconds timeout)
{
    // The system resolver has no deadline of its own: it runs in a thread of
    // its own that is left behind when the deadline passes.
    auto pending = std::make_shared<Pending>();
    try {
        std::thread([host, pending] { lookUp(host, *pending); }).detach();
    } catch (const std::system_error& e) {
        return {std::nullopt, e.what()};
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->cv.wait_for(lock, timeout, [&] { return pending->done; }))
        return {std::nullopt, "Zeitüberschreitung der Namensauflösung"};
    if (!pending->error.empty())
        return {std::nullopt, pending->error};
    return pick(pending->addresses);
}

} // namespace wg
