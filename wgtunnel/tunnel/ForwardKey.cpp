#include "tunnel/ForwardKey.h"

namespace wg {

std::string ForwardKey::joinHostPort(std::string_view host, int port)
{
    std::string out;
    if (host.find(':') != std::string_view::npos)
        out.append("[").append(host).append("]");
    else
        out.append(host);
    return out.append(":").append(std::to_string(port));
}

std::string ForwardKey::tcp(std::string_view host, int port)
{
    if (const auto address = IpAddress::parse(host))
        return "tcp/" + joinHostPort(address->unmapped().toString(), port);
    return "tcp/" + joinHostPort(host, port);
}

std::string ForwardKey::udp(const IpAddress& address, int port)
{
    return "udp/" + joinHostPort(address.unmapped().toString(), port);
}

} // namespace wg
