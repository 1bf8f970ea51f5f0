#pragma once

#include "Services/Tunnel/Common/TunnelLibrary.h"

// The tunnel library through its C interface. Every text it returns is
// copied and released with WgFree in the same step; the configuration's
// UTF-8 copy handed to the library is overwritten after the call.
class WgTunnelLibrary : public TunnelLibrary {
public:
    QByteArray parse(const QString& config) override;
    std::optional<QString> start(const QString& config) override;
    void stop() override;
    QByteArray status() override;
    int resetConnections() override;
    std::optional<QString> rebind() override;
    QByteArray reresolve() override;
    int addForward(int localPort, const QString& host, int remotePort) override;
    int addUDPForward(int localPort, const QString& ip, int remotePort) override;
    int releaseUDPForward(int localPort) override;
    std::optional<QString> lastError() override;
};
