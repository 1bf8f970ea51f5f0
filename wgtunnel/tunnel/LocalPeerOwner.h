#pragma once

#include <optional>

#include <netinet/in.h>
#include <sys/types.h>

namespace wg {

// Finds the user that owns the loopback socket on the other end of a forward,
// through the kernel's socket diagnostics (falling back to /proc/net). The
// forwards admit only sockets of the user the process runs as.
class LocalPeerOwner {
public:
    enum class Protocol { Tcp, Udp };
    // Where the sockets are read: socket diagnostics, falling back to
    // /proc/net when they are not available, or one of them alone.
    enum class Source { Any, Netlink, Proc };

    // The owner of the socket whose own address is `peer`; for TCP also
    // connected to `forward`. Nothing when no such socket exists (any more)
    // or the sockets found belong to different users.
    static std::optional<uid_t> owner(Protocol protocol, const sockaddr_in& peer, const sockaddr_in& forward,
                                      Source source = Source::Any);

    // True only when the socket was found and belongs to our effective user.
    static bool isOwnUser(Protocol protocol, const sockaddr_in& peer, const sockaddr_in& forward);
};

} // namespace wg
