#pragma once

#include "FakeClock.h"
#include "FakeLoginItem.h"
#include "FakeSecretBackend.h"
#include "FakeSecretStore.h"
#include "Fixtures.h"
#include "TestKeychain.h"

#include "Platform/MemoryUserDefaults.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/SettingsStore.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"
#include "AppCore/UuidText.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <memory>
#include <ostream>

// One "process" of the application: user defaults, keyring, login item and
// clock that outlive the stores made from them, so a second store made from
// the same harness is the next launch.
struct StoreHarness {
    std::shared_ptr<FakeSecretBackend> keyring = std::make_shared<FakeSecretBackend>();
    MemoryUserDefaults defaults;
    FakeSecretStore secrets{FakeSecretStore::Keeping::inTestKeychain};
    FakeLoginItem loginItem;
    FakeClock clock;

    StoreHarness() { TestKeychain::restart(keyring); }

    std::unique_ptr<SettingsStore> make()
    {
        return std::make_unique<SettingsStore>(
            SettingsStore::Environment{defaults, secrets, loginItem, clock.function()});
    }

    // The next launch: the keychain store forgets what it cached.
    std::unique_ptr<SettingsStore> relaunch()
    {
        auto next = std::make_shared<FakeSecretBackend>();
        next->items = keyring->items;
        keyring = next;
        TestKeychain::restart(keyring);
        return make();
    }

    // The user defaults of a fixture folder under settings/.
    void loadFixture(const QString& folder)
    {
        const QDir dir(Fixtures::path(QStringLiteral("settings/") + folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            const QByteArray bytes = Fixtures::bytes(QStringLiteral("settings/%1/%2").arg(folder, name));
            if (name == QLatin1String("flags")) {
                for (const QByteArray& flag : bytes.split('\n')) {
                    if (!flag.trimmed().isEmpty()) {
                        defaults.setBoolean(QString::fromUtf8(flag.trimmed()), true);
                    }
                }
            } else {
                defaults.setData(name, bytes);
            }
        }
        resetCounts();
    }

    void setFlags()
    {
        defaults.setBoolean(SettingsStore::chipDefaultOnKey, true);
        defaults.setBoolean(SettingsStore::lineTriggersKey, true);
    }

    // A stored record as a JSON object (empty when absent or not an object).
    QJsonObject record(const QString& key) const
    {
        return JsonRead::parseObject(defaults.data(key).value_or(QByteArray())).value_or(QJsonObject());
    }

    // A secret as the keyring holds it now.
    std::optional<QString> secret(const QString& service, const QString& account) const
    {
        return TestKeychain::current().string(service, account);
    }

    void makeKeychainUnreadable()
    {
        keyring->readFailures[{KeychainStore::secretsService, KeychainStore::secretsAccount}] = SecretStatus::locked;
        TestKeychain::restart(keyring);
    }
    void makeKeychainRefuseWrites()
    {
        keyring->addFailure = SecretStatus::failed;
        keyring->updateFailure = SecretStatus::failed;
    }

    void resetCounts()
    {
        defaults.resetWriteCounts();
        secrets.calls.clear();
    }
};

inline QUuid uuid(const char* text)
{
    return *UuidText::parse(QString::fromLatin1(text));
}

// A minimal stored base record around the given entries.
inline QByteArray baseRecord(const QJsonArray& mappings, const QJsonObject& extra = {})
{
    QJsonObject record{{"mappings", mappings},   {"defaultPosition", "topRight"}, {"edgeMargin", 16},
                       {"autoCloseTimeout", 30}, {"screenTarget", "main"},        {"launchAtLogin", false}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        record.insert(it.key(), it.value());
    }
    return JsonWriter::encode(record).value_or(QByteArray());
}

// Entries in failure messages: their export form and stream quality.
inline void PrintTo(const WebhookMapping& mapping, std::ostream* os)
{
    *os << mapping.toJson(true).value_or("<not encodable>").toStdString() << " quality "
        << StreamQualities::rawValue(mapping.streamQuality).toStdString();
}
