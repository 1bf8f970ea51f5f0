#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include <netinet/in.h>

namespace wg {

// The local sender that owns a UDP forward. The first sender owns it; another
// sender is refused until the owner has been silent for `idle`, then the next
// datagram of any sender takes the forward over.
class UdpLock {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Asked before a new sender takes the forward over; false refuses it.
    using Vetter = std::function<bool(const sockaddr_in& sender)>;

    static constexpr std::chrono::seconds defaultIdle{3};

    explicit UdpLock(Clock now, std::chrono::steady_clock::duration idle = defaultIdle);

    // True when the datagram of `sender` may pass; it then owns the forward
    // and its silence starts now. `vet` is consulted only for a sender that
    // would become the new owner.
    bool admit(const sockaddr_in& sender, const Vetter& vet = {});
    std::optional<sockaddr_in> current() const;
    // Drops the owner; the next datagram of any sender is admitted.
    void clear();

    // Address and port equal (the forwards' host sockets are IPv4 only).
    static bool sameSender(const sockaddr_in& a, const sockaddr_in& b);

private:
    const std::chrono::steady_clock::duration idle_;
    const Clock now_;
    mutable std::mutex mu_; // guards peer_ and last_
    std::optional<sockaddr_in> peer_;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace wg
