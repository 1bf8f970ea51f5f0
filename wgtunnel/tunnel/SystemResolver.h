#pragma once

#include "wgconf/Config.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wg {

// Peer endpoint names through the system's resolver: addresses of both
// families, the first IPv4 one preferred (an IPv4-mapped result counts as
// IPv4), with a deadline.
//
// The system resolver has no deadline of its own and cannot be cancelled,
// so every lookup runs in a thread the resolver owns: a caller gets its
// time-out answer at the deadline while the lookup runs on, and the
// destructor waits for the lookups still running.
class SystemResolver {
public:
    static constexpr std::chrono::seconds deadline{10};

    // A blocking lookup of one name: the addresses, or an error text.
    struct Answer {
        std::vector<IpAddress> addresses;
        std::string error;
    };
    using Lookup = std::function<Answer(const std::string& host)>;

    // With the system's getaddrinfo.
    SystemResolver();
    // With another blocking lookup (tests).
    explicit SystemResolver(Lookup lookup);
    ~SystemResolver();

    SystemResolver(const SystemResolver&) = delete;
    SystemResolver& operator=(const SystemResolver&) = delete;

    ResolveResult resolve(const std::string& host);
    ResolveResult resolve(const std::string& host, std::chrono::milliseconds timeout);

    // The first IPv4 address of the list (mapped ones unmapped), else the
    // first address; "keine Adresse" for an empty list.
    static ResolveResult pick(const std::vector<IpAddress>& addresses);

private:
    struct Pending;
    struct Running {
        std::thread thread;
        std::shared_ptr<Pending> pending;
    };

    // Joins the lookups that have finished. Call with mutex_ held.
    void joinFinished();

    Lookup lookup_;
    std::mutex mutex_; // guards running_
    std::vector<Running> running_;
};

} // namespace wg
