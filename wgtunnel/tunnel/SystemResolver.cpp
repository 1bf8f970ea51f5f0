/*
 * Turns a host name into one address within a time limit. resolve() starts the blocking lookup on
 * another thread and waits on a Pending that both sides share; the lookup thread stores its answer
 * there and wakes the caller, which passes the addresses to pick(). If the time runs out first,
 * the caller leaves with an error and the late answer goes into a Pending that the lookup alone
 * still holds.
 */
#include "tunnel/SystemResolver.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <netdb.h>
#include <sys/socket.h>

namespace wg {
namespace {

SystemResolver::Answer getaddrinfoLookup(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing every address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    SystemResolver::Answer answer;
    if (rc != 0) {
        // errno is read before another call can change it; it matters for EAI_SYSTEM.
        answer.error = SystemResolver::errorText(rc, errno);
        return answer;
    }
    for (auto* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            std::array<std::uint8_t, 4> b;
            std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
            answer.addresses.push_back(IpAddress::v4(b));
        } else if (ai->ai_family == AF_INET6) {
            std::array<std::uint8_t, 16> b;
            std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
            answer.addresses.push_back(IpAddress::v6(b));
        }
    }
    ::freeaddrinfo(list);
    return answer;
}

} // namespace

struct SystemResolver::Pending {
    std::mutex mutex; // guards done and answer
    std::condition_variable cv;
    bool done = false;
    Answer answer;
};

SystemResolver::SystemResolver()
    : SystemResolver(getaddrinfoLookup)
{
}

SystemResolver::SystemResolver(Lookup lookup, std::chrono::milliseconds timeout, LookupThreads& threads)
    : lookup_(lookup ? std::move(lookup) : Lookup(getaddrinfoLookup))
    , timeout_(timeout)
    , threads_(threads)
{
}

std::string SystemResolver::errorText(int code, int systemError)
{
    switch (code) {
    case EAI_NONAME:
        return "Name nicht gefunden";
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return "keine Adresse";
    case EAI_AGAIN:
        return "vorübergehender Fehler der Namensauflösung";
    case EAI_FAIL:
        return "dauerhafter Fehler der Namensauflösung";
    case EAI_MEMORY:
        return "zu wenig Speicher für die Namensauflösung";
    case EAI_IDN_ENCODE:
        return "ungültiger Name";
    case EAI_SYSTEM: {
        // Gives the symbolic name, such as ENOENT, or null for an unknown number, which is then
        // printed as it is.
        const char* name = strerrorname_np(systemError);
        return "Systemfehler " + (name != nullptr ? std::string(name) : std::to_string(systemError));
    }
    default:
        return "Fehler " + std::to_string(code) + " der Namensauflösung";
    }
}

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
    return resolve(host, timeout_);
}

ResolveResult SystemResolver::resolve(const std::string& host, std::chrono::milliseconds timeout)
{
    auto pending = std::make_shared<Pending>();
    try {
        // The lookup holds what it needs itself: it may outlive the resolver.
        threads_.run([lookup = lookup_, host, pending] {
            // Runs before the mutex is taken; holding it here would keep the waiting caller from
            // returning at its deadline.
            Answer answer = lookup(host);
            std::lock_guard done(pending->mutex);
            pending->answer = std::move(answer);
            pending->done = true;
            pending->cv.notify_all();
        });
    } catch (const std::system_error& e) {
        // No thread could be started, so nothing will ever fill pending.
        return {std::nullopt, e.what()};
    }
    std::unique_lock lock(pending->mutex);
    // The predicate covers an answer that arrived before the wait began, and spurious wake-ups.
    if (!pending->cv.wait_for(lock, timeout, [&] { return pending->done; }))
        return {std::nullopt, "Zeitüberschreitung der Namensauflösung"};
    if (!pending->answer.error.empty())
        return {std::nullopt, pending->answer.error};
    return pick(pending->answer.addresses);
}

} // namespace wg
