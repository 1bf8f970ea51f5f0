#include "Services/Tunnel/Common/ForwardTarget.h"

std::optional<ForwardTarget> ForwardTarget::make(const QString& host, qint64 port)
{
    if (!isValidPort(port) || host.isEmpty() || host.contains(u'%')) {
        return std::nullopt;
    }
    return ForwardTarget(host, static_cast<int>(port));
}
