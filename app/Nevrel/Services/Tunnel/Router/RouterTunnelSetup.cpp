/*
 * Answers the tunnel pages by asking the store, the router and the two supplied functions afresh
 * on each call; no answer is cached here. Changes go to the router, except that a new mode is
 * first written to the store. The store's and the router's signals all end in the one signal
 * changed, which does not say what changed.
 */
#include "Services/Tunnel/Router/RouterTunnelSetup.h"

#include "Services/Tunnel/Policy/TunnelText.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Tunnel/Store/TunnelStore.h"

#include <QPointer>

RouterTunnelSetup::RouterTunnelSetup(Environment environment, QObject* parent)
    : TunnelSetup(parent)
    , m_env(std::move(environment))
{
    // The environment holds references, so the store and the router must outlive this object.
    connect(&m_env.store, &TunnelStore::recordChanged, this, &TunnelSetup::changed);
    connect(&m_env.router, &ConnectionRouter::routeDidChange, this, &TunnelSetup::changed);
    connect(&m_env.router, &ConnectionRouter::testingChanged, this, &TunnelSetup::changed);
    connect(&m_env.router, &ConnectionRouter::testOutcomeChanged, this, &TunnelSetup::changed);
    connect(&m_env.router, &ConnectionRouter::problemChanged, this, &TunnelSetup::changed);
}

TunnelRecord RouterTunnelSetup::record() const
{
    return m_env.store.record();
}

ProtectRoute RouterTunnelSetup::route() const
{
    return m_env.router.route();
}

TunnelRunState RouterTunnelSetup::runState() const
{
    return m_env.runState ? m_env.runState() : TunnelRunState::stopped();
}

bool RouterTunnelSetup::isTesting() const
{
    return m_env.router.isTesting();
}

std::optional<TunnelTestOutcome> RouterTunnelSetup::testOutcome() const
{
    return m_env.router.testOutcome();
}

std::optional<QString> RouterTunnelSetup::routeProblem() const
{
    const std::optional<QString>& failure = m_env.router.tunnelFailure();
    if (!failure)
        return std::nullopt;
    // The console session keeps trying the direct path: once it is
    // connected there, only the tunnel fails.
    const bool reachedDirectly =
        m_env.router.route() == ProtectRoute::direct && m_env.consoleConnected && m_env.consoleConnected();
    // The direct wording needs both the direct route and a live console connection; on the tunnel
    // route the connection state is not even asked.
    return TunnelText::routeProblem(*failure, reachedDirectly);
}

std::optional<QString> RouterTunnelSetup::tunnelFailure() const
{
    return m_env.router.tunnelFailure();
}

void RouterTunnelSetup::chooseMode(TunnelMode mode)
{
    // Edits a copy of the whole record so its other fields survive. The new mode is set and
    // persisted before the router is told to look again.
    TunnelRecord record = m_env.store.record();
    record.mode = mode;
    m_env.store.setRecord(record);
    m_env.store.persist();
    m_env.router.settingsChanged(false);
}

void RouterTunnelSetup::testNow()
{
    m_env.router.testNow();
}

void RouterTunnelSetup::importData(const QByteArray& data, const QString& fileName, QObject* context,
                                   TunnelImporter::Completion done)
{
    // The import answers on this object, so it finishes whatever becomes of
    // the caller's context.
    m_env.router.importTunnel(
        data, fileName, this,
        [target = QPointer<QObject>(context), done = std::move(done)](TunnelImporter::Result result) {
            // The pointer turns null when the caller's context is destroyed, and is null from the
            // start if none was given; then only the answer is dropped.
            if (target && done)
                done(std::move(result));
        });
}

void RouterTunnelSetup::removeTunnel()
{
    m_env.router.removeTunnel();
    // Sent after the router call, so listeners hear of the removal even if none of the connected
    // signals fires.
    emit changed();
}
