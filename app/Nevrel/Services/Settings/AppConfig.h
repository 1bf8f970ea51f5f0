#pragma once

#include <QString>
#include <QStringView>

#include <optional>

class UserDefaults;

// The application's fixed configuration: its version, its build identity and
// the relay's addresses. The relay host and the webhook host are settings
// whose defaults come from the build configuration (empty unless the build
// was given them); the relay access token is a secret in the keychain store.
class AppConfig {
public:
    AppConfig() = delete;

    // Port and path of the relay's webhook endpoint, which the relay serves
    // over plain HTTP.
    static constexpr int webhookPort = 3847;
    static constexpr QStringView webhookPath = u"/webhook/";
    // Shown in place of a camera entry's webhook id in the general form of
    // the webhook address.
    static constexpr QStringView webhookSlugPlaceholder = u"<WEBHOOK-SLUG>";

    // Where the relay access token lies in the keychain store.
    inline static const QString relayTokenService = QStringLiteral("com.quillory.Nevrel.relay-token");
    inline static const QString relayTokenAccount = QStringLiteral("default");
    // Where the bearer token lies that the console's alarm manager sends
    // with its webhooks to the relay (same account as the access token).
    inline static const QString relayWebhookTokenService = QStringLiteral("com.quillory.Nevrel.relay-webhook-token");

    // The application's version, or "1.0.0" when none is set.
    static QString shortVersion();
    // The running build's identifier (a UUID string); the relay compares it
    // with the builds it accepts.
    static QString buildIdentifier();

    // Build defaults of the relay host ("host" or "host:port") and of the
    // webhook endpoint's host; empty when the build was given none.
    static QString defaultRelayHost();
    static QString defaultWebhookHost();

    // The user's relay host and webhook host, kept in the user defaults as
    // UTF-8 text; a missing or blank value gives the build default.
    inline static const QString relayHostKey = QStringLiteral("nevrel.relayHost");
    inline static const QString webhookHostKey = QStringLiteral("nevrel.relayWebhookHost");
    static QString relayHost(const UserDefaults& defaults);
    static QString webhookHost(const UserDefaults& defaults);
    // Stores the trimmed host; a blank one removes the key so the build
    // default applies again. False when the value could not be stored.
    static bool setRelayHost(UserDefaults& defaults, const QString& host);
    static bool setWebhookHost(UserDefaults& defaults, const QString& host);

    // Whether there is a relay to connect to: a relay host from the user
    // defaults or the build. Without one, webhooks cannot reach this
    // application and the relay stays off.
    static bool relayConfigured(const UserDefaults& defaults);
    // Why the relay's webhooks are not available in such a build.
    inline static const QString relayNotConfiguredText =
        QStringLiteral("In diesem Build ist kein Relay-Server eingerichtet.");

    // The bearer token of the relay's webhooks as the relay configuration
    // gives it: the user defaults' value when set, else the build default;
    // empty when neither names one. Once known it belongs in the keychain
    // store under `relayWebhookTokenService`.
    inline static const QString webhookTokenKey = QStringLiteral("nevrel.relayWebhookToken");
    static QString defaultWebhookToken();
    static QString configuredWebhookToken(const UserDefaults& defaults);

    // The relay's WebSocket address, "wss://<host>/ws" without a query;
    // empty when the host is blank.
    static QString serverURL(const QString& relayHost = defaultRelayHost());

    // The webhook address of one camera entry:
    // "http://<host>:3847/webhook/<installation id>/<slug>". An empty slug
    // becomes the placeholder; any other slug is used exactly as given.
    // Nothing when the webhook host is blank or not a plain host name.
    static std::optional<QString> webhookURL(const QString& installationId, const QString& slug,
                                             const QString& webhookHost = defaultWebhookHost());
};
