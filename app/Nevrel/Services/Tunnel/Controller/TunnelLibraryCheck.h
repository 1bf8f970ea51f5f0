#pragma once

#include "Services/Tunnel/Common/TunnelConfigCheck.h"

class TunnelBridgeQueue;
class TunnelLibrary;

// Checks configurations with the tunnel library on the bridge queue.
class TunnelLibraryCheck : public TunnelConfigCheck {
public:
    TunnelLibraryCheck(TunnelLibrary& library, TunnelBridgeQueue& bridge);

    void check(const QString& config, QObject* context, std::function<void(TunnelParseResult)> done) override;

private:
    TunnelLibrary& m_library;
    TunnelBridgeQueue& m_bridge;
};
