#pragma once

#include "Services/Tunnel/Router/TunnelSetup.h"

#include <functional>

class ConnectionRouter;
class TunnelStore;

// The tunnel pages' access to the stored tunnel and the connection router.
// Imports and removals go through the router, which stops the old tunnel,
// looks at the route again and reconnects the console session when the
// rule for unconfirmed certificates changed.
class RouterTunnelSetup : public TunnelSetup {
    Q_OBJECT

public:
    struct Environment {
        TunnelStore& store;
        ConnectionRouter& router;
        // The tunnel's run state; stopped when not given.
        std::function<TunnelRunState()> runState;
        // Whether the console's event connection is up now; not given: it
        // is not.
        std::function<bool()> consoleConnected = {};
    };

    explicit RouterTunnelSetup(Environment environment, QObject* parent = nullptr);

    TunnelRecord record() const override;
    ProtectRoute route() const override;
    TunnelRunState runState() const override;
    bool isTesting() const override;
    std::optional<TunnelTestOutcome> testOutcome() const override;
    std::optional<QString> routeProblem() const override;
    std::optional<QString> tunnelFailure() const override;

    void chooseMode(TunnelMode mode) override;
    void testNow() override;
    void importData(const QByteArray& data, const QString& fileName, QObject* context,
                    TunnelImporter::Completion done) override;
    void removeTunnel() override;

    // The run state changed (connected by whoever owns the tunnel).
    void runStateChanged() { emit changed(); }
    // The console's event connection came or went (connected likewise).
    void consoleConnectionChanged() { emit changed(); }

private:
    Environment m_env;
};
