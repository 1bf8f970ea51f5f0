#pragma once

#include "Models/PersistedSettings.h"
#include "Models/WebhookMapping.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The configuration as a document to save (schema version 1): the base
// record with button tokens and each entry's stream quality, without the
// pinned certificate, the mutes and the API key; indented, keys sorted at
// every depth.
class ConfigExport {
public:
    ConfigExport() = delete;

    // `settings` is the base record as the store writes it, `mappings` the
    // entries it holds (for their stream quality, which the base record
    // leaves to a side record). Nothing, with a description, when a value
    // cannot be encoded.
    static std::optional<QByteArray> document(PersistedSettings settings, const QList<WebhookMapping>& mappings,
                                              QString* errorDescription = nullptr);
};
