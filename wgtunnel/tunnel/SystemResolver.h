#pragma once

#include "tunnel/LookupThreads.h"
#include "wgconf/Config.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace wg {

// Peer endpoint names through the system's resolver: addresses of both
// families, the first IPv4 one preferred (an IPv4-mapped result counts as
// IPv4), with a deadline.
//
// The system resolver has no deadline of its own and cannot be cancelled,
// so every lookup runs in a thread of a LookupThreads owner: a caller gets
// its time-out answer at the deadline while the lookup runs on, and the
// owner joins it when it ends. Destroying the resolver waits for none of
// its lookups.
class SystemResolver {
public:
    static constexpr std::chrono::seconds deadline{10};

    // A blocking lookup of one name: the addresses, or an error text.
    struct Answer {
        std::vector<IpAddress> addresses;
        std::string error;
    };
    using Lookup = std::function<Answer(const std::string& host)>;

    // With the system's getaddrinfo, its lookups owned by the process's
    // LookupThreads.
    SystemResolver();
    // With another blocking lookup (tests; an empty one is getaddrinfo),
    // another deadline and another owner of the lookups, which must outlive
    // the resolver.
    explicit SystemResolver(Lookup lookup, std::chrono::milliseconds timeout = deadline,
                            LookupThreads& threads = LookupThreads::process());

    SystemResolver(const SystemResolver&) = delete;
    SystemResolver& operator=(const SystemResolver&) = delete;

    ResolveResult resolve(const std::string& host);
    ResolveResult resolve(const std::string& host, std::chrono::milliseconds timeout);

    // The first IPv4 address of the list (mapped ones unmapped), else the
    // first address; "keine Adresse" for an empty list.
    static ResolveResult pick(const std::vector<IpAddress>& addresses);

    // What a failed getaddrinfo says, in the words of the sentences it ends
    // up in ("… nicht auflösbar: Name nicht gefunden"), whatever language
    // the system speaks; `systemError` is errno for EAI_SYSTEM.
    static std::string errorText(int code, int systemError);

private:
    struct Pending;

    Lookup lookup_;
    std::chrono::milliseconds timeout_;
    LookupThreads& threads_;
};

} // namespace wg
