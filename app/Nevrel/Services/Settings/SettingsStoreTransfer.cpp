// Configuration transfer: the export document and taking one in.
#include "Services/Settings/SettingsStore.h"

#include "Services/Secrets/KeychainStore.h"

#include "AppCore/ConsoleAddress.h"
#include "AppCore/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcSettings, "nevrel.settings")
}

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

std::optional<ConfigTransferError> SettingsStore::importConfiguration(const QByteArray& data)
{
    const auto root = JsonRead::parseObject(data);
    if (!root) {
        return ConfigTransferError::unreadable();
    }
    const auto version = JsonRead::integer(*root, u"schemaVersion");
    const auto settingsObject = JsonRead::object(*root, u"settings");
    if (!version.isPresent() || !settingsObject.isPresent()) {
        return ConfigTransferError::unreadable();
    }
    const auto settings = PersistedSettings::fromJson(settingsObject.value);
    if (!settings) {
        return ConfigTransferError::unreadable();
    }
    if (version.value > 1) {
        return ConfigTransferError::unsupportedVersion(version.value);
    }
    // Files of older versions carry no stream quality: medium.
    QList<StreamQuality> qualities;
    for (const QJsonValue& entry : settingsObject.value.value(u"mappings").toArray()) {
        qualities.append(StreamQualities::fromJson(entry.toObject().value(u"streamQuality"))
                             .value_or(StreamQualities::standard));
    }
    const EditScope scope(*this);
    apply(*settings, qualities);
    return std::nullopt;
}

void SettingsStore::apply(const PersistedSettings& settings, const QList<StreamQuality>& qualities)
{
    if (settings.installationId && !settings.installationId->isEmpty()) {
        setInstallationId(*settings.installationId);
    }

    QList<WebhookMapping> entries = settings.mappings;
    for (qsizetype i = 0; i < entries.size() && i < qualities.size(); ++i) {
        entries[i].streamQuality = qualities.at(i);
    }
    auto rules = SecretTokenSync::loadRuleTokens(m_env.secrets, std::move(entries));
    m_tokens.mergeKeychainRuleTokens(rules.fromKeychain);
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
        // Another console: its key and certificate are not this one's.
        setProtectAPIKey(QString());
        setProtectCertificateFingerprint(std::nullopt);
        setProtectHost(ConsoleAddress::canonicalHost(*settings.protectHost).value_or(*settings.protectHost));
    }
    if (settings.protectConsoleName) {
        setProtectConsoleName(settings.protectConsoleName);
    }
}
