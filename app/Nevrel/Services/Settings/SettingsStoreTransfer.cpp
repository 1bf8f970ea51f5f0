// Configuration transfer: the export document and taking one in.
#include "Services/Settings/SettingsLog.h"
#include "Services/Settings/SettingsStore.h"

#include "Models/ConfigImportDocument.h"
#include "Services/Settings/ConfigExport.h"
#include "Services/Settings/ConfigImport.h"

#include "Services/Secrets/KeychainStore.h"

#include "AppCore/ConsoleAddress.h"
#include "AppCore/JsonRead.h"
#include "AppCore/TriggerKind.h"

#include <QJsonArray>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <algorithm>

std::optional<QByteArray> SettingsStore::exportedConfigurationData(QString* errorDescription) const
{
    return ConfigExport::document(currentPersistedSettings(), m_mappings, errorDescription);
}

std::optional<ConfigTransferError> SettingsStore::importConfiguration(const QByteArray& data,
                                                                      QStringList* rulesNeedingToken)
{
    auto document = ConfigImportDocument::parse(data);
    if (const auto* refused = std::get_if<ConfigTransferError>(&document)) {
        return *refused;
    }
    const EditScope scope(*this);
    apply(std::get<ConfigImportDocument>(document), rulesNeedingToken);
    return std::nullopt;
}

void SettingsStore::apply(const ConfigImportDocument& document, QStringList* rulesNeedingToken)
{
    const PersistedSettings& settings = document.settings;
    if (const auto id = ConfigImport::installationId(settings)) {
        setInstallationId(*id);
    }

    // The console the stored API key belongs to, kept until the secrets
    // can be read (see `tieAPIKeyToItsConsole`).
    const auto noteKeyConsole = [this] {
        if (!m_env.defaults.contains(apiKeyConsoleBeforeImportKey) &&
            !m_env.defaults.setData(apiKeyConsoleBeforeImportKey, canonicalHostForm(m_protectHost).toUtf8())) {
            qCWarning(lcSettings).noquote()
                << "SettingsStore: the console of the stored API key could not be written before the import";
        }
    };
    // Tokens an older version stored without their address belong to the
    // address their rule had before an earlier import made while the
    // keyring was locked, else to the one it has now.
    if (!secretsReadable()) {
        // Nothing can be tied to its address now; the next load that can
        // read the tokens learns from here where the older ones belong.
        rememberAddressesBeforeImport();
        noteKeyConsole();
    }
    QHash<QUuid, QString> addresses;
    for (const WebhookMapping& mapping : m_mappings) {
        for (const EventRule& rule : mapping.eventRules) {
            addresses.insert(rule.id(), SecretTokenSync::addressOf(rule));
        }
    }
    addresses.insert(addressesBeforeImport());
    auto taken = ConfigImport::entries(document, m_env.secrets, addresses);
    if (rulesNeedingToken && !taken.rulesNeedingToken.isEmpty()) {
        *rulesNeedingToken = taken.rulesNeedingToken;
    }
    m_tokens.mergeKeychainRuleTokens(taken.rules);
    setMappings(std::move(taken.rules.mappings));

    setDefaultPosition(settings.defaultPosition);
    setEdgeMargin(settings.edgeMargin);
    setAutoCloseTimeout(settings.autoCloseTimeout);
    setScreenTarget(settings.screenTarget);
    setShowAllActiveCameras(settings.showAllActiveCameras.value_or(m_showAllActiveCameras));
    setAutoUpdate(settings.autoUpdate.value_or(m_autoUpdate));
    setDisableDuringDND(settings.disableDuringDND.value_or(m_disableDuringDND));

    // Mutes never come from a file; those of entries now gone are dropped.
    pruneMutes();

    setMuteShort(settings.muteShort.value_or(m_muteShort));
    setMuteLong(settings.muteLong.value_or(m_muteLong));
    setAppearance(settings.appearance.value_or(m_appearance));
    setPopupLayoutMode(settings.popupLayoutMode.value_or(m_popupLayoutMode));
    if (settings.miniatureVolume) {
        setMiniatureVolume(*settings.miniatureVolume);
    }
    setLaunchAtLogin(settings.launchAtLogin);

    if (settings.protectHost && canonicalHostForm(*settings.protectHost) != canonicalHostForm(m_protectHost)) {
        // Another console: its key and certificate are not this one's. A
        // locked keyring keeps the key for now, also when it locks before
        // the removal is written; it stays with the console it was entered
        // for and goes once the keyring can be read.
        noteKeyConsole();
        setProtectAPIKey(QString());
        setProtectCertificateFingerprint(std::nullopt);
        setProtectHost(ConsoleAddress::canonicalHost(*settings.protectHost).value_or(*settings.protectHost));
    }
    if (settings.protectConsoleName) {
        setProtectConsoleName(settings.protectConsoleName);
    }
}
