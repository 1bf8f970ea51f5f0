#include "Services/Settings/ConfigImport.h"
#include "Services/Settings/SettingsLog.h"

#include "AppCore/TriggerKind.h"

#include <QLoggingCategory>

#include <algorithm>

ConfigImport::Entries ConfigImport::entries(const ConfigImportDocument& document, SecretStore& secrets,
                                            const QHash<QUuid, QString>& addresses)
{
    QList<WebhookMapping> entries = document.settings.mappings;
    for (qsizetype i = 0; i < entries.size() && i < document.qualities.size(); ++i) {
        entries[i].streamQuality = document.qualities.at(i);
    }
    // A stored token goes only to the address it was stored for: an edited
    // file must not send it to another host.
    const auto addressBefore = [&addresses](const QUuid& id, const QString&) -> std::optional<QString> {
        const auto known = addresses.constFind(id);
        return known != addresses.cend() ? std::optional<QString>(*known) : std::nullopt;
    };
    Entries taken{SecretTokenSync::loadRuleTokens(secrets, std::move(entries), addressBefore), {}};
    if (taken.rules.withheld.isEmpty()) {
        return taken;
    }
    for (const WebhookMapping& mapping : taken.rules.mappings) {
        for (const EventRule& rule : mapping.eventRules) {
            if (taken.rules.withheld.contains(rule.id())) {
                const auto kind = TriggerKinds::fromRawValue(rule.kind());
                taken.rulesNeedingToken.append(
                    QStringLiteral("%1 \u2013 %2").arg(mapping.label, kind ? TriggerKinds::label(*kind) : rule.kind()));
            }
        }
    }
    qCInfo(lcSettings).noquote() << QStringLiteral(
                                        "SettingsStore: %1 imported event rule(s) go to another address and were "
                                        "imported without their stored token")
                                        .arg(taken.rulesNeedingToken.size());
    return taken;
}

std::optional<QString> ConfigImport::installationId(const PersistedSettings& settings)
{
    if (!settings.installationId || settings.installationId->isEmpty()) {
        return std::nullopt;
    }
    // The id goes into the webhook address and to the relay as "uid"; only
    // the form this store makes itself is taken over.
    const QString& id = *settings.installationId;
    const bool storedForm = id.size() == 32 && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
                                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                            });
    if (!storedForm) {
        qCWarning(lcSettings).noquote() << QStringLiteral(
            "SettingsStore: the imported installation id is not 32 lower-case hexadecimal digits; keeping the "
            "current id");
        return std::nullopt;
    }
    return id;
}
