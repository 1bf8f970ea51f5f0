// Writes a prepared configuration into the user's settings and keyring the
// way the application itself stores them (its settings store, user defaults
// and keychain store), for end-to-end runs of the application.
//
//   nevrel-e2e-seed <configuration.json>
//
// The file holds "consoleHost", "apiKey", "fingerprint", "relayHost",
// "relayToken", "showAllActiveCameras", "mappings" (camera entries in
// their stored JSON form), "popupLayoutMode" ("full" or "miniature"),
// "autoCloseTimeout" (seconds), "ranBefore" (this version has started
// before, so it shows no what's-new window), "relayWebhookToken" (the
// relay's webhook token as a relay configuration hands it over, in the user
// defaults) and "tunnel" (a WireGuard configuration imported with the mode
// "always": {"config": text, "endpoint": "host:port"}) and
// "olderVersionImport" (the settings an older version left after importing
// a file naming another console while the keyring was locked:
// {"consoleHost": address, "fingerprint": the certificate trusted later,
// left out when it was not, "addressesNoted": false for a version from
// before the note of the addresses before an import});
// every field may be left out. Runs in the environment of the
// application it prepares (HOME, XDG folders, session bus) and exits 0 when
// everything was stored.

#include "Platform/IniUserDefaults.h"
#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBackend.h"
#include "Platform/XdgAutostartLoginItem.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Tunnel/Store/TunnelRecord.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Services/Update/WhatsNewService.h"

#include "AppCore/Date.h"
#include "AppCore/PopupLayoutMode.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>

namespace {

int fail(const char* reason)
{
    std::fprintf(stderr, "nevrel-e2e-seed: %s\n", reason);
    return 1;
}

int store(const QJsonObject& config, IniUserDefaults& defaults, KeychainSecretStore& secrets)
{
    XdgAutostartLoginItem loginItem;
    SettingsStore settings(SettingsStore::Environment{defaults, secrets, loginItem, &Date::now});
    QList<WebhookMapping> mappings;
    for (const QJsonValue& value : config.value(QStringLiteral("mappings")).toArray()) {
        std::optional<WebhookMapping> mapping = WebhookMapping::fromJson(value);
        if (!mapping)
            return fail("a camera entry could not be read");
        mappings.append(*mapping);
    }
    {
        SettingsStore::EditScope scope(settings);
        if (config.contains(QStringLiteral("consoleHost")))
            settings.setProtectHost(config.value(QStringLiteral("consoleHost")).toString());
        if (config.contains(QStringLiteral("fingerprint")))
            settings.setProtectCertificateFingerprint(config.value(QStringLiteral("fingerprint")).toString());
        if (config.contains(QStringLiteral("showAllActiveCameras")))
            settings.setShowAllActiveCameras(config.value(QStringLiteral("showAllActiveCameras")).toBool());
        if (!mappings.isEmpty())
            settings.setMappings(mappings);
        if (config.contains(QStringLiteral("popupLayoutMode")))
            settings.setPopupLayoutMode(PopupLayoutModes::fromJson(config.value(QStringLiteral("popupLayoutMode"))));
        if (config.contains(QStringLiteral("autoCloseTimeout")))
            settings.setAutoCloseTimeout(config.value(QStringLiteral("autoCloseTimeout")).toDouble());
    }
    if (config.contains(QStringLiteral("apiKey")) &&
        !settings.setProtectAPIKey(config.value(QStringLiteral("apiKey")).toString()))
        return fail("the API key could not be stored");
    if (config.contains(QStringLiteral("relayHost")) &&
        !AppConfig::setRelayHost(defaults, config.value(QStringLiteral("relayHost")).toString()))
        return fail("the relay host could not be stored");
    if (config.value(QStringLiteral("ranBefore")).toBool() &&
        !defaults.setData(WhatsNewService::lastLaunchedVersionKey, AppConfig::shortVersion().toUtf8()))
        return fail("the last started version could not be stored");
    if (config.contains(QStringLiteral("relayWebhookToken")) &&
        !defaults.setData(AppConfig::webhookTokenKey,
                          config.value(QStringLiteral("relayWebhookToken")).toString().toUtf8()))
        return fail("the relay's webhook token could not be stored");
    if (config.contains(QStringLiteral("tunnel"))) {
        const QJsonObject tunnel = config.value(QStringLiteral("tunnel")).toObject();
        const TunnelRecord record(TunnelMode::always, QStringLiteral("e2e.conf"),
                                  TunnelConfigSummary{tunnel.value(QStringLiteral("endpoint")).toString(),
                                                      {QStringLiteral("10.7.0.2/32")},
                                                      {QStringLiteral("192.168.1.0/24")},
                                                      {},
                                                      {}});
        const std::optional<QByteArray> encoded = record.encoded();
        if (!encoded || !defaults.setData(TunnelStore::defaultsKey, *encoded) ||
            !secrets.set(tunnel.value(QStringLiteral("config")).toString(), KeychainStore::wireguardConfigService,
                         KeychainStore::defaultAccount))
            return fail("the tunnel could not be stored");
    }
    if (config.contains(QStringLiteral("relayToken")) &&
        !secrets.set(config.value(QStringLiteral("relayToken")).toString(), AppConfig::relayTokenService,
                     AppConfig::relayTokenAccount))
        return fail("the relay token could not be stored");
    if (config.contains(QStringLiteral("olderVersionImport"))) {
        // What an older version left after importing a file that names
        // another console while the keyring was locked: the key kept
        // without its console, the file's address (and, trusted later,
        // certificate), and the record of the addresses before the import.
        const QJsonObject imported = config.value(QStringLiteral("olderVersionImport")).toObject();
        secrets.remove(KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount);
        settings.setProtectHost(imported.value(QStringLiteral("consoleHost")).toString());
        settings.setProtectCertificateFingerprint(
            imported.contains(QStringLiteral("fingerprint"))
                ? std::optional<QString>(imported.value(QStringLiteral("fingerprint")).toString())
                : std::nullopt);
        if (imported.value(QStringLiteral("addressesNoted")).toBool(true) &&
            !defaults.setData(SettingsStore::addressesBeforeImportKey, QByteArrayLiteral("{}")))
            return fail("the addresses before the import could not be stored");
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // The version the application gives itself at start; without it the
    // version read below would be the fallback, and the application would
    // take the stored value for an older version it has to announce.
    QCoreApplication::setApplicationVersion(QStringLiteral(NEVREL_VERSION));
    if (argc != 2)
        return fail("usage: nevrel-e2e-seed <configuration.json>");
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return fail("cannot read the configuration file");
    const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();

    IniUserDefaults defaults(IniUserDefaults::standardFilePath());
    // Joined after the store has written its last secret.
    SecretJobThread secretJobs;
    KeychainSecretStore secrets(std::make_shared<SecretServiceBackend>(secretJobs));
    bool writeFailed = false;
    QObject::connect(&secrets, &KeychainSecretStore::writeFailed, [&] { writeFailed = true; });
    int result = 1;
    QObject::connect(&secrets, &KeychainSecretStore::loaded, [&](KeychainSecretStore::State state) {
        result = state == KeychainSecretStore::State::ready ? store(config, defaults, secrets)
                                                            : fail("the keyring could not be read");
        // Waits for the queued keychain writes.
        secrets.shutDown();
        if (writeFailed)
            result = fail("the keyring could not be written");
        QCoreApplication::exit(result);
    });
    secrets.load();
    QCoreApplication::exec();
    return result;
}
