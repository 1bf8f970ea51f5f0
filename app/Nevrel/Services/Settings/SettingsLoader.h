#pragma once

#include "Models/PersistedSettings.h"
#include "Services/Settings/SettingsValues.h"

#include "AppCore/Date.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

class LoginItemService;
class SecretStore;
class SecretTokenSync;
class UserDefaults;

// Loading the stored records once, when the settings store is made: the
// base record, the two side records and the one-time moves of older
// records (a damaged base record kept aside, entries brought up to date,
// the side records laid over them, the flags of the moves already done).
// Hands back every published value; the records are written through
// `write` at each step that changes them.
class SettingsLoader {
public:
    struct Environment {
        UserDefaults& defaults;
        SecretStore& secrets;
        LoginItemService& loginItem;
        Date now;
        // What the secret store holds of the button and rule tokens; filled
        // here, and orphaned tokens removed.
        SecretTokenSync& tokens;
        // Button and rule id -> the address each had before an import made
        // while the secrets could not be read (empty: none).
        QHash<QUuid, QString> addressesBeforeImport;
        // Whether the secret store can be read.
        std::function<bool()> secretsReadable;
        // The damaged records (and their side records) kept aside so far.
        std::function<QList<QByteArray>()> keptAsideRecords;
        // Writes all records from these values.
        std::function<void(const SettingsValues&)> write;
    };

    struct Loaded {
        SettingsValues values;
        // Taken from a stored base record (not the fresh values).
        bool fromRecord = false;
        // Stored tokens not filled in: their button or rule now sends to
        // another address.
        qsizetype withheld = 0;
    };
    static Loaded load(const Environment& env);

private:
    static SettingsValues loadFrom(const Environment& env, const PersistedSettings& base, const QByteArray& raw,
                                   qsizetype& withheld);
    static SettingsValues freshValues(const Environment& env);
    static void backUpDamagedRecord(const Environment& env, const QByteArray& raw);
};
