#pragma once

#include "Services/Onboarding/OnboardingConsole.h"
#include "Services/Onboarding/OnboardingRouting.h"
#include "Services/Onboarding/OnboardingSettings.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

// Console fake: every request waits until the test answers it.
class FakeOnboardingConsole : public OnboardingConsole {
public:
    struct PendingCheck {
        KeyCheck check;
        std::function<void(ProtectResult<QList<ProtectCamera>>)> done;
    };
    struct PendingProbe {
        QString apiHost;
        std::function<void(ProtectResult<QString>)> done;
    };

    void discover(double, std::function<void(QList<DiscoveredConsole>)> done) override { scans.append(done); }
    void probeFingerprint(const QString& apiHost, std::function<void(ProtectResult<QString>)> done) override
    {
        probes.append({apiHost, done});
    }
    void listCameras(const KeyCheck& check, std::function<void(ProtectResult<QList<ProtectCamera>>)> done) override
    {
        checks.append({check, done});
    }

    QList<std::function<void(QList<DiscoveredConsole>)>> scans;
    QList<PendingCheck> checks;
    QList<PendingProbe> probes;
};

// Routing fake: every address request waits until the test answers it.
class FakeOnboardingRouting : public OnboardingRouting {
public:
    struct PendingResolve {
        QString host;
        QPointer<QObject> context;
        HostCompletion done;
    };

    void resolveAPIHost(const QString& host, QObject* context, HostCompletion done) override
    {
        resolves.append({host, context, std::move(done)});
    }
    void noteSettingsChanged() override { ++settingsChanges; }
    void reconnectSession() override { ++reconnects; }

    // Answers the oldest waiting request with `apiHost`, as the router
    // does: only while its context exists.
    void answer(std::optional<QString> apiHost)
    {
        const PendingResolve pending = resolves.takeFirst();
        if (pending.context)
            pending.done(std::move(apiHost));
    }
    // Answers every waiting request as the route stands.
    void answerAll()
    {
        while (!resolves.isEmpty())
            answer(tunnelForward.has_value() ? *tunnelForward : std::optional<QString>(resolves.first().host));
    }

    // Unset: the direct route. Set to none: the tunnel without a forward.
    std::optional<std::optional<QString>> tunnelForward;
    QList<PendingResolve> resolves;
    int settingsChanges = 0;
    int reconnects = 0;
};

class FakeOnboardingSettings : public OnboardingSettings {
public:
    QString protectHost() const override { return host; }
    void setProtectHost(const QString& value) override
    {
        if (value != host) {
            fingerprint.reset();
            consoleName.reset();
        }
        host = value;
        ++writes;
    }
    std::optional<QString> protectCertificateFingerprint() const override { return fingerprint; }
    void setProtectCertificateFingerprint(const QString& value) override
    {
        fingerprint = value;
        ++writes;
    }
    void setProtectConsoleName(const QString& value) override
    {
        consoleName = value;
        ++writes;
    }
    QString protectAPIKey() const override { return apiKey.value_or(QString()); }
    // Answers later, like the keychain.
    void storeProtectAPIKey(const QString& value, const QString& host, QObject* context,
                            std::function<void(bool)> done) override
    {
        const bool stored = value.isEmpty() || (!refuseKey && !missingKeyring);
        if (stored) {
            if (value.isEmpty())
                apiKey.reset();
            else
                apiKey = value;
            apiKeyHost = host;
            ++writes;
        }
        QMetaObject::invokeMethod(
            context, [done = std::move(done), stored] { done(stored); }, Qt::QueuedConnection);
    }
    QList<WebhookMapping> mappings() const override { return entries; }
    void setMappings(const QList<WebhookMapping>& value) override
    {
        entries = value;
        ++writes;
    }
    bool tunnelConfigured() const override { return tunnel; }
    bool keyringServiceMissing() const override { return missingKeyring; }
    void watchKeyring(QObject* context, std::function<void()> changed) override
    {
        keyringWatcher = context;
        keyringChanged = std::move(changed);
    }
    // A keyring service comes up (false) or goes (true), as the keychain
    // tells once it read its secrets again.
    void setKeyringMissing(bool missing)
    {
        missingKeyring = missing;
        if (keyringWatcher && keyringChanged)
            keyringChanged();
    }

    QString host;
    std::optional<QString> fingerprint;
    std::optional<QString> consoleName;
    std::optional<QString> apiKey;
    // The console the key was stored for.
    QString apiKeyHost;
    QList<WebhookMapping> entries;
    bool tunnel = false;
    bool refuseKey = false;
    bool missingKeyring = false;
    QPointer<QObject> keyringWatcher;
    std::function<void()> keyringChanged;
    int writes = 0;
};

inline ProtectCamera fakeCamera(const QString& id, const QString& name, bool connected = true,
                                TriggerKindSet enabled = {TriggerKind::motion, TriggerKind::person})
{
    ProtectCamera camera;
    camera.id = id;
    camera.name = name;
    camera.isConnected = connected;
    camera.supportedTriggers = enabled;
    camera.enabledTriggers = enabled;
    return camera;
}
