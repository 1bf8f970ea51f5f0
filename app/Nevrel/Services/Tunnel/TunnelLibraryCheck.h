#pragma once

#include "Services/Tunnel/TunnelConfigCheck.h"

#include <QThreadPool>

class TunnelLibrary;

// Checks configurations with the tunnel library on a worker thread of its
// own, one check at a time.
class TunnelLibraryCheck : public TunnelConfigCheck {
public:
    explicit TunnelLibraryCheck(TunnelLibrary& library);
    ~TunnelLibraryCheck() override;

    void check(const QString& config, QObject* context, std::function<void(TunnelParseResult)> done) override;

private:
    TunnelLibrary& m_library;
    QThreadPool m_worker;
};
