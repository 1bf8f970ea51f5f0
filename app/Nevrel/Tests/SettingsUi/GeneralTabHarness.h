#pragma once

#include "Support/ScriptedMenuRunner.h"
#include "Support/ScriptedSettingsDialogs.h"
#include "Support/SettingsStoreHarness.h"

#include "Services/Settings/AppConfig.h"
#include "Views/Settings/Controllers/ConnectionStatusFeed.h"
#include "Views/Settings/Controllers/ConsoleAccess.h"
#include "Views/Settings/Controllers/GeneralTabModel.h"
#include "Views/Settings/Controllers/SecretClipboard.h"
#include "Views/Settings/Controllers/SettingsDialogs.h"

#include <QList>
#include <QTimer>

#include <deque>

// A console whose last error, route state, address resolution and probe
// the test decides. Answers come later, like the real ones.
class ScriptedConsole : public ConsoleAccess {
public:
    std::optional<QString> error;
    bool settled = true;
    std::optional<QString> resolvedHost = QStringLiteral("resolved.example:443");
    ProbeResult probe{QStringLiteral("AA:BB:CC"), {}};
    int reconnects = 0;
    QStringList resolvedFor;
    QStringList probedHosts;

    std::optional<QString> lastError() const override { return error; }
    void reconnect() override { ++reconnects; }
    bool isRouteSettled() const override { return settled; }
    void resolveAPIHost(const QString& configuredHost, QObject* context, HostCompletion done) override
    {
        resolvedFor.append(configuredHost);
        QTimer::singleShot(0, context, [answer = resolvedHost, done = std::move(done)] { done(answer); });
    }
    void probeFingerprint(const QString& host, QObject* context, ProbeCompletion done) override
    {
        probedHosts.append(host);
        QTimer::singleShot(0, context, [answer = probe, done = std::move(done)] { done(answer); });
    }

    void setError(std::optional<QString> text)
    {
        error = std::move(text);
        emit changed();
    }
};

class RecordingClipboard : public SecretClipboard {
public:
    struct Copy {
        QString text;
        bool secret;
    };
    QList<Copy> copies;

    void copy(const QString& text, bool secret) override { copies.append({text, secret}); }
};

// A settings store with in-memory defaults and keyring, and every service
// the general tab talks to, recorded.
struct GeneralTabHarness {
    StoreHarness store;
    std::unique_ptr<SettingsStore> settings = store.make();
    ScriptedConsole console;
    ConnectionStatusFeed relay;
    ConnectionStatusFeed events;
    RecordingClipboard clipboard;
    // Answers the pages' menus.
    ScriptedMenuRunner menus;
    QList<GeneralTabModel::WizardStep> wizardSteps;
    int helpOpened = 0;
    int relayReconnects = 0;
    int unlockRequests = 0;
    int focusState = 1;

    GeneralTabModel::Environment environment()
    {
        GeneralTabModel::Actions actions;
        actions.openWizard = [this](GeneralTabModel::WizardStep step) { wizardSteps.append(step); };
        actions.openHelp = [this] { ++helpOpened; };
        actions.focusState = [this] { return focusState; };
        actions.reconnectRelay = [this] { ++relayReconnects; };
        actions.unlockKeyring = [this] { ++unlockRequests; };
        return {*settings, store.secrets, store.defaults, store.loginItem, console, relay, events, clipboard, actions};
    }

    void configureConsole(const QString& host = QStringLiteral("192.168.1.1"), bool withKey = true)
    {
        settings->setProtectHost(host);
        if (withKey) {
            settings->setProtectAPIKey(QStringLiteral("api-key-123"));
        }
    }

    void addWebhookCamera()
    {
        WebhookMapping mapping;
        mapping.webhookTriggerEnabled = true;
        settings->setMappings({mapping});
    }

    void setRelayDetails()
    {
        AppConfig::setRelayHost(store.defaults, QStringLiteral("relay.example.net"));
        AppConfig::setWebhookHost(store.defaults, QStringLiteral("relay.example.net"));
        store.secrets.set(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789wxyz"),
                          AppConfig::relayWebhookTokenService, AppConfig::relayTokenAccount);
    }
};
