/*
 * Decides which local sender a UDP forward serves, with one mutex over owner and time so that
 * threads may share it.
 */
#include "tunnel/UdpLock.h"

namespace wg {

UdpLock::UdpLock(Clock now, std::chrono::steady_clock::duration idle)
    : idle_(idle)
    , now_(std::move(now))
{
}

bool UdpLock::sameSender(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

bool UdpLock::admit(const sockaddr_in& sender, const Vetter& vet)
{
    std::lock_guard lock(mu_);
    const auto now = now_();
    const bool owner = peer_ && sameSender(*peer_, sender);
    if (!owner) {
        // With the default of 3 seconds, another sender is refused 2.9 seconds after the owner's
        // last datagram and considered at 3.0.
        if (peer_ && now - last_ < idle_)
            return false;
        // vet runs under mu_ and must not call this lock.
        if (vet && !vet(sender))
            return false;
    }
    peer_ = sender;
    last_ = now;
    return true;
}

std::optional<sockaddr_in> UdpLock::current() const
{
    std::lock_guard lock(mu_);
    return peer_;
}

void UdpLock::clear()
{
    std::lock_guard lock(mu_);
    peer_.reset();
}

} // namespace wg
