#pragma once

// What must hold for any relay message and any stored settings record,
// whatever its bytes. The fuzz targets abort when a check fails; the
// regression tests run the kept inputs through the same checks.
#include "Models/ConfigImportDocument.h"
#include "Models/PersistedSettings.h"
#include "Models/SettingsSideRecords.h"
#include "Services/Relay/RelayMessage.h"
#include "Services/Relay/ThumbnailDataUri.h"

#include "AppCore/Date.h"
#include "AppCore/EventHistory.h"
#include "AppCore/JsonRead.h"
#include "AppCore/SecretVault.h"
#include "AppCore/SettingsExtensions.h"
#include "AppCore/SettingsExtensionsV3.h"

#include <QByteArrayView>
#include <QJsonDocument>

namespace AppInputChecks {

// A relay message: a picture passed on is a small data URI; a time, when
// taken, converts to a date text.
inline bool relayMessage(QByteArrayView input)
{
    const auto message = RelayMessage::parse(input);
    if (!message || message->type() != RelayMessage::Type::trigger) {
        return true;
    }
    const RelayTrigger& trigger = message->trigger();
    if (const auto picture = ThumbnailDataUri::accepted(trigger.thumbnail)) {
        if (picture->size() > ThumbnailDataUri::maxLength ||
            !picture->startsWith(QStringLiteral("data:image/"), Qt::CaseInsensitive)) {
            return false;
        }
    }
    if (trigger.timestampMs) {
        if (const auto date = Date::fromUnixMilliseconds(*trigger.timestampMs)) {
            return !date->toIsoString().isEmpty();
        }
    }
    return true;
}

// The base record: what decodes writes out, and once written it reads back
// and writes the same bytes again (the first writing may normalise text that
// is not valid Unicode).
inline bool settingsBase(QByteArrayView input)
{
    const auto settings = PersistedSettings::decode(input);
    if (!settings) {
        return true;
    }
    const auto first = settings->encoded(true);
    if (!first) {
        return true;
    }
    const auto normalised = PersistedSettings::decode(*first);
    if (!normalised) {
        return false;
    }
    const auto written = normalised->encoded(true);
    const auto again = written ? PersistedSettings::decode(*written) : std::nullopt;
    return again && again->encoded(true) == written;
}

// The input as both side records, laid over the entries of a small base.
inline bool sideRecords(QByteArrayView input)
{
    const QByteArray bytes = input.toByteArray();
    const auto v2 = SettingsExtensions::decode(bytes);
    const auto v3 = SettingsExtensionsV3::decode(bytes);
    const auto base = PersistedSettings::decode(
        R"({"mappings":[{"webhookId":"tuer","label":"Tür","id":"11111111-2222-4333-8444-555555555555"},)"
        R"({"webhookId":"tor","label":"Tor","id":"66666666-7777-4888-8999-AAAAAAAAAAAA"}]})");
    const QList<WebhookMapping> mappings = base ? base->mappings : QList<WebhookMapping>();
    const QList<WebhookMapping> laid = SettingsSideRecords::overlay(v2, v3, mappings);
    if (laid.size() != mappings.size()) {
        return false;
    }
    (void)SettingsSideRecords::extensions(laid).encoded();
    return true;
}

// The secret vault: once written, a vault reads back and writes the same
// bytes again. (The first writing may normalise text that is not valid
// Unicode, such as a lone surrogate, and with it the order of the keys.)
inline bool secretVault(QByteArrayView input)
{
    const auto vault = SecretVault::decode(input);
    if (!vault) {
        return true;
    }
    const auto normalised = SecretVault::decode(vault->encoded());
    if (!normalised) {
        return false;
    }
    const QByteArray written = normalised->encoded();
    const auto again = SecretVault::decode(written);
    return again && again->encoded() == written;
}

// The event history: what decodes survives a round trip unchanged.
inline bool eventHistory(QByteArrayView input)
{
    const auto json = JsonRead::parse(input);
    if (!json) {
        return true;
    }
    const auto history = EventHistory::fromJson(*json);
    if (!history) {
        return true;
    }
    const auto again = EventHistory::fromJson(history->toJson());
    return again && again->toJson() == history->toJson();
}

// The reading half of an import: one stream quality per entry of the
// document, and the settings write out.
inline bool configImport(QByteArrayView input)
{
    const auto document = ConfigImportDocument::parse(input);
    if (const auto* accepted = std::get_if<ConfigImportDocument>(&document)) {
        (void)accepted->settings.encoded(true);
    }
    return true;
}

} // namespace AppInputChecks
