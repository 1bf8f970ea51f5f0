#pragma once

#include "Services/Tunnel/TunnelSetup.h"

#include <functional>

class ConnectionRouter;
class TunnelStore;

// The tunnel pages' access over the tunnel store, the importer and the
// connection router. After an import or a removal it stops the tunnel,
// runs the router's settings-changed step and lets the router reconnect
// the console session when the rule for unconfirmed certificates changed.
class RouterTunnelSetup : public TunnelSetup {
    Q_OBJECT

public:
    struct Environment {
        TunnelStore& store;
        TunnelImporter& importer;
        ConnectionRouter& router;
        // The tunnel's run state; stopped when not given.
        std::function<TunnelRunState()> runState;
        // Stops the tunnel; nothing when not given.
        std::function<void()> stopTunnel;
    };

    explicit RouterTunnelSetup(Environment environment, QObject* parent = nullptr);

    TunnelRecord record() const override;
    ProtectRoute route() const override;
    TunnelRunState runState() const override;
    bool isTesting() const override;
    std::optional<TunnelTestOutcome> testOutcome() const override;

    void chooseMode(TunnelMode mode) override;
    void testNow() override;
    void importData(const QByteArray& data, const QString& fileName, QObject* context,
                    TunnelImporter::Completion done) override;
    void removeTunnel() override;

    // The run state changed (connected by whoever owns the tunnel).
    void runStateChanged() { emit changed(); }

private:
    void configurationChanged(bool hadTunnel);

    Environment m_env;
    // A removal hides the last test until the next one starts.
    bool m_outcomeHidden = false;
};
