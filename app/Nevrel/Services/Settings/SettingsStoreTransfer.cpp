// Configuration transfer: the export document and taking one in.
#include "Services/Settings/SettingsLog.h"
#include "Services/Settings/SettingsStore.h"

#include "Models/ConfigImportDocument.h"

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
    PersistedSettings settings = currentPersistedSettings();
    settings.protectCertificateFingerprint.reset();
    settings.muteSchedule.reset();
    settings.muteUntil.reset();
    const auto compact = settings.encoded(true);
    const auto object = compact ? JsonRead::parseObject(*compact) : std::nullopt;
    if (!object) {
        qCWarning(lcSettings).noquote() << "SettingsStore: the configuration could not be encoded for export";
        if (errorDescription) {
            *errorDescription = QStringLiteral("Die Konfiguration konnte nicht geschrieben werden.");
        }
        return std::nullopt;
    }
    // Each entry also carries its stream quality, which the base record
    // leaves to the side record.
    QJsonObject settingsObject = *object;
    QJsonArray entries = settingsObject.value(u"mappings").toArray();
    for (qsizetype i = 0; i < entries.size() && i < m_mappings.size(); ++i) {
        QJsonObject entry = entries.at(i).toObject();
        entry.insert(QStringLiteral("streamQuality"), StreamQualities::toJson(m_mappings.at(i).streamQuality));
        entries.replace(i, entry);
    }
    settingsObject.insert(QStringLiteral("mappings"), entries);
    const QJsonObject envelope{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("settings"), settingsObject}};
    // Qt keeps object keys sorted, at every depth.
    return QJsonDocument(envelope).toJson(QJsonDocument::Indented);
}

std::optional<ConfigTransferError> SettingsStore::importConfiguration(const QByteArray& data,
                                                                      QStringList* rulesNeedingToken)
{
    auto document = ConfigImportDocument::parse(data);
    if (const auto* refused = std::get_if<ConfigTransferError>(&document)) {
        return *refused;
    }
    const auto& accepted = std::get<ConfigImportDocument>(document);
    const auto& settings = accepted.settings;
    const auto& qualities = accepted.qualities;
    const EditScope scope(*this);
    apply(settings, qualities, rulesNeedingToken);
    return std::nullopt;
}

void SettingsStore::apply(const PersistedSettings& settings, const QList<StreamQuality>& qualities,
                          QStringList* rulesNeedingToken)
{
    if (settings.installationId && !settings.installationId->isEmpty()) {
        // The id goes into the webhook address and to the relay as "uid";
        // only the form this store makes itself is taken over.
        const QString& id = *settings.installationId;
        const bool storedForm = id.size() == 32 && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
                                    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                                });
        if (storedForm) {
            setInstallationId(*settings.installationId);
        } else {
            qCWarning(lcSettings).noquote() << QStringLiteral(
                "SettingsStore: the imported installation id is not 32 lower-case hexadecimal digits; keeping the "
                "current id");
        }
    }

    QList<WebhookMapping> entries = settings.mappings;
    for (qsizetype i = 0; i < entries.size() && i < qualities.size(); ++i) {
        entries[i].streamQuality = qualities.at(i);
    }
    // A stored token goes only to the address it was stored for: an edited
    // file must not send it to another host. Tokens an older version stored
    // without their address belong to the address their rule had before an
    // earlier import made while the keyring was locked, else to the one it
    // has now.
    if (!secretsReadable()) {
        // Nothing can be tied to its address now; the next load that can
        // read the tokens learns from here where the older ones belong.
        rememberAddressesBeforeImport();
    }
    QHash<QUuid, QString> addresses;
    for (const WebhookMapping& mapping : m_mappings) {
        for (const EventRule& rule : mapping.eventRules) {
            addresses.insert(rule.id(), SecretTokenSync::addressOf(rule));
        }
    }
    addresses.insert(addressesBeforeImport());
    const auto addressBefore = [&addresses](const QUuid& id, const QString&) -> std::optional<QString> {
        const auto known = addresses.constFind(id);
        return known != addresses.cend() ? std::optional<QString>(*known) : std::nullopt;
    };
    auto rules = SecretTokenSync::loadRuleTokens(m_env.secrets, std::move(entries), addressBefore);
    if (!rules.withheld.isEmpty()) {
        QStringList named;
        for (const WebhookMapping& mapping : rules.mappings) {
            for (const EventRule& rule : mapping.eventRules) {
                if (rules.withheld.contains(rule.id())) {
                    const auto kind = TriggerKinds::fromRawValue(rule.kind());
                    named.append(QStringLiteral("%1 \u2013 %2")
                                     .arg(mapping.label, kind ? TriggerKinds::label(*kind) : rule.kind()));
                }
            }
        }
        qCInfo(lcSettings).noquote() << QStringLiteral(
                                            "SettingsStore: %1 imported event rule(s) go to another address and were "
                                            "imported without their stored token")
                                            .arg(named.size());
        if (rulesNeedingToken) {
            *rulesNeedingToken = named;
        }
    }
    m_tokens.mergeKeychainRuleTokens(rules);
    setMappings(std::move(rules.mappings));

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
        // locked keyring keeps the key for now; it stays with the console it
        // was entered for and goes once the keyring can be read.
        if (!secretsReadable() && !m_env.defaults.contains(apiKeyConsoleBeforeImportKey) &&
            !m_env.defaults.setData(apiKeyConsoleBeforeImportKey, canonicalHostForm(m_protectHost).toUtf8())) {
            qCWarning(lcSettings).noquote()
                << "SettingsStore: the console of the stored API key could not be written before the import";
        }
        setProtectAPIKey(QString());
        setProtectCertificateFingerprint(std::nullopt);
        setProtectHost(ConsoleAddress::canonicalHost(*settings.protectHost).value_or(*settings.protectHost));
    }
    if (settings.protectConsoleName) {
        setProtectConsoleName(settings.protectConsoleName);
    }
}
