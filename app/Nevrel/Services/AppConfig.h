#pragma once

#include <QString>
#include <QStringView>

#include <optional>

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

    // The application's version, or "1.0.0" when none is set.
    static QString shortVersion();
    // The running build's identifier (a UUID string); the relay compares it
    // with the builds it accepts.
    static QString buildIdentifier();

    // Build defaults of the relay host ("host" or "host:port") and of the
    // webhook endpoint's host; empty when the build was given none.
    static QString defaultRelayHost();
    static QString defaultWebhookHost();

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
