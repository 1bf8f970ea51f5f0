#include "Services/Settings/ConfigExport.h"
#include "Services/Settings/SettingsLog.h"

#include "AppCore/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

std::optional<QByteArray> ConfigExport::document(PersistedSettings settings, const QList<WebhookMapping>& mappings,
                                                 QString* errorDescription)
{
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
    for (qsizetype i = 0; i < entries.size() && i < mappings.size(); ++i) {
        QJsonObject entry = entries.at(i).toObject();
        entry.insert(QStringLiteral("streamQuality"), StreamQualities::toJson(mappings.at(i).streamQuality));
        entries.replace(i, entry);
    }
    settingsObject.insert(QStringLiteral("mappings"), entries);
    const QJsonObject envelope{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("settings"), settingsObject}};
    // Qt keeps object keys sorted, at every depth.
    return QJsonDocument(envelope).toJson(QJsonDocument::Indented);
}
