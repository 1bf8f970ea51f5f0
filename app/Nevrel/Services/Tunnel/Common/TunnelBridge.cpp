#include "Services/Tunnel/Common/TunnelBridge.h"

#include "Services/Tunnel/Common/TunnelLibrary.h"

namespace {

TunnelBridge::Failure invalidPort(qint64 port)
{
    return {QStringLiteral("Ungültiger Port ") + QString::number(port)};
}

TunnelBridge::PortResult portOrLastError(TunnelLibrary& library, int result)
{
    if (result > 0) {
        return result;
    }
    return TunnelBridge::Failure{library.lastError().value_or(QStringLiteral("Weiterleitung fehlgeschlagen"))};
}

} // namespace

TunnelBridge::PortResult TunnelBridge::addForward(TunnelLibrary& library, const ForwardTarget& target)
{
    if (!ForwardTarget::isValidPort(target.port())) {
        return invalidPort(target.port());
    }
    return portOrLastError(library, library.addForward(0, target.host(), target.port()));
}

TunnelBridge::PortResult TunnelBridge::addUDPForward(TunnelLibrary& library, const QString& ip, int port)
{
    if (!ForwardTarget::isValidPort(port)) {
        return invalidPort(port);
    }
    return portOrLastError(library, library.addUDPForward(0, ip, port));
}

std::optional<TunnelBridge::Failure> TunnelBridge::releaseUDPForward(TunnelLibrary& library, int localPort)
{
    if (!ForwardTarget::isValidPort(localPort)) {
        return invalidPort(localPort);
    }
    if (library.releaseUDPForward(localPort) == 0) {
        return std::nullopt;
    }
    return Failure{library.lastError().value_or(QStringLiteral("Weiterleitung nicht freigegeben"))};
}
