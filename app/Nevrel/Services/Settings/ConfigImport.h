#pragma once

#include "Models/ConfigImportDocument.h"
#include "Services/Settings/SecretTokenSync.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class SecretStore;

// What an import takes from a document before anything is assigned.
class ConfigImport {
public:
    ConfigImport() = delete;

    struct Entries {
        // The document's entries, each with its stream quality and every
        // event rule with the token the secret store holds for it, when
        // the rule still sends to the address that token was stored for.
        SecretTokenSync::Filled rules;
        // "<camera> – <trigger>" of each rule whose stored token was kept
        // back because it now sends elsewhere.
        QStringList rulesNeedingToken;
    };
    // `addresses`: rule id -> the address its stored token belongs to (the
    // rules held now, and those an earlier import made while the secrets
    // could not be read).
    static Entries entries(const ConfigImportDocument& document, SecretStore& secrets,
                           const QHash<QUuid, QString>& addresses);

    // The document's installation id when it has one in the form this
    // store makes itself (32 lower-case hexadecimal digits); nothing (and a
    // log line for one in another form) otherwise.
    static std::optional<QString> installationId(const PersistedSettings& settings);
};
