/*
 * Carries out the wizard's console requests, with a helper object of its own for each discovery
 * and each key check. A key check reads the meta information first and the cameras only if that
 * succeeded; success and failure share one ending, which shuts the client down before the result
 * is handed on.
 */
#include "Services/Onboarding/ConsoleOnboardingAccess.h"

#include "DurududOzo/ConsoleDiscovery.h"
#include "DurududOzo/ProtectClient.h"

ConsoleOnboardingAccess::ConsoleOnboardingAccess(QObject* parent)
    : QObject(parent)
{
}

void ConsoleOnboardingAccess::discover(double durationSeconds, std::function<void(QList<DiscoveredConsole>)> done)
{
    auto* discovery = new ConsoleDiscovery(this);
    discovery->scan(durationSeconds, [discovery, done = std::move(done)](QList<DiscoveredConsole> found) {
        done(std::move(found));
        // The discovery is still running this callback, so it is deleted later from the event loop
        // and not on the spot.
        discovery->deleteLater();
    });
}

void ConsoleOnboardingAccess::probeFingerprint(const QString& apiHost, std::function<void(ProtectResult<QString>)> done)
{
    ProtectClient::probeFingerprint(apiHost, this, std::move(done), requestTimeoutSeconds);
}

void ConsoleOnboardingAccess::listCameras(const KeyCheck& check,
                                          std::function<void(ProtectResult<QList<ProtectCamera>>)> done)
{
    auto* client =
        new ProtectClient(check.apiHost, check.apiKey, check.pin, check.onNewFingerprint, requestTimeoutSeconds, this);
    auto end = [client, done = std::move(done)](ProtectResult<QList<ProtectCamera>> result) {
        client->invalidate();
        client->deleteLater();
        done(std::move(result));
    };
    client->metaInfo(this, [this, client, end](ProtectResult<ProtectMetaInfo> meta) {
        if (!meta.ok()) {
            end(meta.error());
            return;
        }
        client->cameras(this, end);
    });
}
