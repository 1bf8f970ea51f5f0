/*
 * Takes a configuration file from raw bytes to a complete document or to the reason for its
 * refusal. The checks run in a fixed order, from the JSON root over the version and settings keys
 * and the settings record to the version number and the value ranges, and the first that fails
 * decides the error. The stream qualities are collected last, from the raw mappings.
 */
#include "Models/ConfigImportDocument.h"

#include "Models/SettingRange.h"

#include "AppCore/JsonRead.h"

#include <QJsonArray>

std::variant<ConfigImportDocument, ConfigTransferError> ConfigImportDocument::parse(QByteArrayView data)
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
    auto settings = PersistedSettings::fromJson(settingsObject.value);
    if (!settings) {
        return ConfigTransferError::unreadable();
    }
    // The settings are decoded before this test, so a file of version 2 whose settings do not
    // decode is reported as unreadable, not as too new.
    if (version.value > 1) {
        return ConfigTransferError::unsupportedVersion(version.value);
    }
    // A hand-edited value the settings page could not set is refused as a
    // whole: no part of the file is taken. Every such value is named.
    QList<ConfigTransferError::OutOfRange> outside;
    if (!SettingRange::edgeMargin().contains(settings->edgeMargin)) {
        outside.append({ConfigTransferError::Field::edgeMargin, settings->edgeMargin});
    }
    if (!SettingRange::autoCloseTimeout().contains(settings->autoCloseTimeout)) {
        outside.append({ConfigTransferError::Field::autoCloseTimeout, settings->autoCloseTimeout});
    }
    if (!outside.isEmpty()) {
        return ConfigTransferError::outOfRange(std::move(outside));
    }
    ConfigImportDocument document{std::move(*settings), {}};
    // PersistedSettings::fromJson has already insisted on an array here and refused the file if
    // one entry was unreadable, so the qualities match the settings' mappings index for index. An
    // entry without a usable quality gets the standard one and keeps its place.
    for (const QJsonValue& entry : settingsObject.value.value(u"mappings").toArray()) {
        document.qualities.append(
            StreamQualities::fromJson(entry.toObject().value(u"streamQuality")).value_or(StreamQualities::standard));
    }
    return document;
}
