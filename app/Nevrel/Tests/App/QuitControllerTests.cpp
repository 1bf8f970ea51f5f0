// "Beenden" and the changes a locked keyring (or no keyring service) has
// not taken: the keychain store over a keyring that refuses writes as a
// locked one does, the settings store over it.
#include "Platform/MemoryUserDefaults.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/QuitController.h"
#include "Support/FakeLoginItem.h"
#include "Support/FakeSecretBackend.h"

#include "AppCore/Date.h"
#include "AppCore/SecretVault.h"
#include "AppCore/UuidText.h"

#include "TestEventLoop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QUuid lightId = QUuid::fromString(QStringLiteral("B0B0B0B0-1111-4222-8333-444444444444"));

std::optional<QString> inKeyring(const FakeSecretBackend& keyring, const QString& service, const QString& account)
{
    const auto vault =
        SecretVault::decode(keyring.stored(KeychainStore::secretsService, KeychainStore::secretsAccount).value());
    return vault ? vault->value(service, account) : std::nullopt;
}

} // namespace

TEST(QuitController, AsksAboutWhatTheLockedKeyringRefusedAndQuitsOnceAnUnlockLetsItThrough)
{
    TestEventLoop::ensureApplication();
    auto keyring = std::make_shared<FakeSecretBackend>();
    KeychainSecretStore secrets(keyring);
    secrets.load();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return secrets.state() == KeychainSecretStore::State::ready; }));
    MemoryUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsStore settings({defaults, secrets, loginItem, &Date::now});
    // As the application wires them.
    QObject::connect(&secrets, &KeychainSecretStore::writeAnswered, &settings, &SettingsStore::keychainAnswered);
    settings.setProtectHost(QStringLiteral("konsole.local"));
    ASSERT_TRUE(settings.setProtectAPIKey(QStringLiteral("schluessel")));
    WebhookMapping garden;
    garden.label = QStringLiteral("Garten");
    CameraAction light;
    light.id = lightId;
    light.title = QStringLiteral("Licht");
    light.url = QStringLiteral("https://hooks.example.net/licht");
    light.bearerToken = QStringLiteral("alt");
    garden.actions = {light};
    settings.setMappings({garden});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !secrets.busy(); }));

    int quits = 0;
    int questions = 0;
    QuitController quit({secrets, settings, [&] { ++quits; }});
    QObject::connect(&quit, &QuitController::questionNeeded, [&] { ++questions; });

    // Everything stored: "Beenden" ends at once.
    quit.requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(questions, 0);

    // A change still on its way at "Beenden" is not taken yet; the program
    // ends as soon as the keychain takes it.
    garden.actions[0].bearerToken = QStringLiteral("zwischen");
    settings.setMappings({garden});
    quit.requestQuit();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return quits == 2; }));
    questions = 0;
    quits = 0;

    // The keyring locks; a new token and the key's removal are refused.
    keyring->updateFailure = SecretStatus::locked;
    garden.actions[0].bearerToken = QStringLiteral("neu");
    settings.setMappings({garden});
    settings.setProtectAPIKey(QString());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !secrets.busy(); }));
    const QStringList named{QStringLiteral("Token des Buttons \u201ELicht\u201C (Garten)"),
                            QStringLiteral("Entfernen des bisherigen API-Schl\u00FCssels")};
    EXPECT_EQ(quit.unsavedChanges(), named);
    for (const QString& line : named) {
        EXPECT_TRUE(quit.questionText().contains(line)) << quit.questionText().toStdString();
    }

    struct Step {
        const char* name;
        QuitController::Answer answer;
        bool keyringTakesWrites;
        int questionsAfter;
        int quitsAfter;
    };
    const Step steps[] = {
        {"Beenden asks; cancelled", QuitController::Answer::cancel, false, 1, 0},
        {"an unlock the keyring refuses asks again", QuitController::Answer::unlock, false, 2, 0},
        {"an unlock that lets the changes through quits", QuitController::Answer::unlock, true, 2, 1},
    };
    quit.requestQuit();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        keyring->updateFailure = step.keyringTakesWrites ? SecretStatus::success : SecretStatus::locked;
        quit.answer(step.answer);
        EXPECT_TRUE(TestEventLoop::waitUntil([&] {
            return !quit.unlocking() && questions == step.questionsAfter && quits == step.quitsAfter;
        })) << questions
            << " questions, " << quits << " quits";
    }
    EXPECT_EQ(inKeyring(*keyring, KeychainStore::actionTokenService, UuidText::format(lightId)), QStringLiteral("neu"));
    EXPECT_FALSE(inKeyring(*keyring, KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    EXPECT_TRUE(quit.unsavedChanges().isEmpty());

    // Refused again: "Ohne sie beenden" ends without them.
    keyring->updateFailure = SecretStatus::locked;
    garden.actions[0].bearerToken = QStringLiteral("neuer");
    settings.setMappings({garden});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !secrets.busy(); }));
    quit.requestQuit();
    EXPECT_EQ(questions, 3);
    quit.answer(QuitController::Answer::quitWithout);
    EXPECT_EQ(quits, 2);
    secrets.shutDown();
}

// No keyring service runs (none on the desktop, none to start): the
// question says so and offers no unlock, which nothing could do. A service
// that comes up while it asks takes the changes, and the program ends.
TEST(QuitController, WithoutAKeyringServiceItSaysSoAndQuitsOnceOneTakesTheChanges)
{
    TestEventLoop::ensureApplication();
    auto keyring = std::make_shared<FakeSecretBackend>();
    keyring->readFailures[{KeychainStore::secretsService, KeychainStore::secretsAccount}] = SecretStatus::unavailable;
    keyring->missingService = true;
    KeychainSecretStore secrets(keyring);
    secrets.load();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return secrets.state() == KeychainSecretStore::State::unreadable; }));
    ASSERT_TRUE(secrets.serviceMissing());
    MemoryUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsStore settings({defaults, secrets, loginItem, &Date::now});
    // As the application wires them.
    QObject::connect(&secrets, &KeychainSecretStore::writeAnswered, &settings, &SettingsStore::keychainAnswered);
    QObject::connect(&secrets, &KeychainSecretStore::loaded, &settings, [&settings](KeychainSecretStore::State state) {
        if (state == KeychainSecretStore::State::ready)
            settings.secretsUnlocked();
    });
    WebhookMapping garden;
    garden.label = QStringLiteral("Garten");
    CameraAction light;
    light.id = lightId;
    light.title = QStringLiteral("Licht");
    light.url = QStringLiteral("https://hooks.example.net/licht");
    light.bearerToken = QStringLiteral("neu");
    garden.actions = {light};
    settings.setMappings({garden});

    int quits = 0;
    int questions = 0;
    QuitController quit({secrets, settings, [&] { ++quits; }});
    QObject::connect(&quit, &QuitController::questionNeeded, [&] { ++questions; });
    quit.requestQuit();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(quit.offersUnlock());
    const QString text = quit.questionText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Es l\u00E4uft kein Schl\u00FCsselbund-Dienst"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Token des Buttons \u201ELicht\u201C (Garten)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Paket \u201Egnome-keyring\u201C"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Entsperre"))) << text.toStdString();

    // A keyring service comes up; the token goes into it, and the program
    // ends as asked.
    keyring->readFailures.clear();
    keyring->missingService = false;
    keyring->tellUnlocked();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return quits == 1; })) << questions << " questions";
    EXPECT_EQ(inKeyring(*keyring, KeychainStore::actionTokenService, UuidText::format(lightId)), QStringLiteral("neu"));
    secrets.shutDown();
}

// The keyring service ran at the start and went away: a rewrite finds none.
// The question says so and offers no unlock, and asks anew in the other
// words once the service is back but refuses (locked); one that takes the
// changes ends the program. A service that comes back with nothing left to
// write is found back too.
TEST(QuitController, AKeyringServiceThatWentAwayIsSaidSoUntilOneIsBack)
{
    TestEventLoop::ensureApplication();
    auto keyring = std::make_shared<FakeSecretBackend>();
    KeychainSecretStore secrets(keyring);
    secrets.load();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return secrets.state() == KeychainSecretStore::State::ready; }));
    MemoryUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsStore settings({defaults, secrets, loginItem, &Date::now});
    QObject::connect(&secrets, &KeychainSecretStore::writeAnswered, &settings, &SettingsStore::keychainAnswered);
    WebhookMapping garden;
    garden.label = QStringLiteral("Garten");
    CameraAction light;
    light.id = lightId;
    light.title = QStringLiteral("Licht");
    light.url = QStringLiteral("https://hooks.example.net/licht");
    light.bearerToken = QStringLiteral("alt");
    garden.actions = {light};
    settings.setMappings({garden});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !secrets.busy(); }));
    ASSERT_FALSE(secrets.serviceMissing());

    // The service goes; a new token finds none.
    keyring->updateFailure = SecretStatus::failed;
    keyring->addFailure = SecretStatus::failed;
    keyring->missingService = true;
    garden.actions[0].bearerToken = QStringLiteral("neu");
    settings.setMappings({garden});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !secrets.busy(); }));
    EXPECT_EQ(secrets.state(), KeychainSecretStore::State::ready);
    EXPECT_TRUE(secrets.serviceMissing());

    int quits = 0;
    int questions = 0;
    QuitController quit({secrets, settings, [&] { ++quits; }});
    QObject::connect(&quit, &QuitController::questionNeeded, [&] { ++questions; });
    quit.requestQuit();
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(quit.offersUnlock());
    EXPECT_TRUE(quit.questionText().startsWith(QStringLiteral("Es l\u00E4uft kein Schl\u00FCsselbund-Dienst")))
        << quit.questionText().toStdString();
    EXPECT_FALSE(quit.questionText().contains(QStringLiteral("Entsperre"))) << quit.questionText().toStdString();

    // A service comes up with its keyring locked: now an unlock can help,
    // and the question says so.
    keyring->missingService = false;
    keyring->updateFailure = SecretStatus::locked;
    keyring->addFailure = SecretStatus::locked;
    keyring->tellUnlocked();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return questions == 2; })) << questions << " questions";
    EXPECT_TRUE(quit.offersUnlock());
    EXPECT_FALSE(secrets.serviceMissing());

    // Unlocked: the token goes in, and the program ends as asked.
    keyring->updateFailure = SecretStatus::success;
    keyring->addFailure = SecretStatus::success;
    keyring->tellUnlocked();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return quits == 1; })) << questions << " questions";
    EXPECT_EQ(inKeyring(*keyring, KeychainStore::actionTokenService, UuidText::format(lightId)), QStringLiteral("neu"));

    // Gone again, found so by a change the store takes back; back with
    // nothing left to write.
    keyring->updateFailure = SecretStatus::failed;
    keyring->addFailure = SecretStatus::failed;
    keyring->removeFailure = SecretStatus::failed;
    keyring->missingService = true;
    bool stored = true;
    bool answered = false;
    secrets.store(QStringLiteral("neuer"), KeychainStore::actionTokenService, UuidText::format(lightId), &settings,
                  [&](bool ok) {
                      stored = ok;
                      answered = true;
                  });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return answered; }));
    EXPECT_FALSE(stored);
    ASSERT_TRUE(secrets.serviceMissing());
    ASSERT_TRUE(secrets.unwrittenSecrets().isEmpty());
    keyring->updateFailure = SecretStatus::success;
    keyring->addFailure = SecretStatus::success;
    keyring->removeFailure = SecretStatus::success;
    keyring->missingService = false;
    keyring->tellUnlocked();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !secrets.serviceMissing(); }))
        << "the service that came back was not found";
    secrets.shutDown();
}

// A file naming another console is imported while the keyring refuses
// writes: the old console's key cannot be removed now. That removal is made
// at the next start that reads the keyring, so "Beenden" does not count it
// among what is lost.
TEST(QuitController, TheRemovalOfAKeyAnImportLeftIsNotLostAtQuit)
{
    TestEventLoop::ensureApplication();
    auto keyring = std::make_shared<FakeSecretBackend>();
    MemoryUserDefaults defaults;
    FakeLoginItem loginItem;
    {
        KeychainSecretStore secrets(keyring);
        secrets.load();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return secrets.state() == KeychainSecretStore::State::ready; }));
        SettingsStore settings({defaults, secrets, loginItem, &Date::now});
        settings.setProtectHost(QStringLiteral("konsole.local"));
        ASSERT_TRUE(settings.setProtectAPIKey(QStringLiteral("schluessel")));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !secrets.busy(); }));

        // Locked: neither a rewrite nor the removal of the whole item.
        keyring->updateFailure = SecretStatus::locked;
        keyring->removeFailure = SecretStatus::locked;
        const QByteArray otherConsole =
            QJsonDocument(
                QJsonObject{{QStringLiteral("schemaVersion"), 1},
                            {QStringLiteral("settings"),
                             QJsonObject{{QStringLiteral("mappings"), QJsonArray()},
                                         {QStringLiteral("defaultPosition"), QStringLiteral("topRight")},
                                         {QStringLiteral("edgeMargin"), 16},
                                         {QStringLiteral("autoCloseTimeout"), 30},
                                         {QStringLiteral("screenTarget"), QStringLiteral("main")},
                                         {QStringLiteral("launchAtLogin"), false},
                                         {QStringLiteral("protectHost"), QStringLiteral("ferienhaus.example")}}}})
                .toJson();
        ASSERT_FALSE(settings.importConfiguration(otherConsole).has_value());
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !secrets.busy(); }));
        ASSERT_FALSE(secrets.unwrittenSecrets().isEmpty()) << "the removal was written";

        int quits = 0;
        int questions = 0;
        QuitController quit({secrets, settings, [&] { ++quits; }});
        QObject::connect(&quit, &QuitController::questionNeeded, [&] { ++questions; });
        EXPECT_TRUE(quit.unsavedChanges().isEmpty()) << quit.unsavedChanges().join(QLatin1Char('\n')).toStdString();
        quit.requestQuit();
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(questions, 0);
        secrets.shutDown();
    }
    ASSERT_TRUE(inKeyring(*keyring, KeychainStore::apiKeyService, KeychainStore::defaultAccount));

    // The next start with the keyring open makes the removal.
    keyring->updateFailure = SecretStatus::success;
    keyring->removeFailure = SecretStatus::success;
    KeychainSecretStore secrets(keyring);
    secrets.load();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return secrets.state() == KeychainSecretStore::State::ready; }));
    SettingsStore settings({defaults, secrets, loginItem, &Date::now});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !secrets.busy(); }));
    EXPECT_EQ(settings.protectHost(), QStringLiteral("ferienhaus.example"));
    EXPECT_FALSE(inKeyring(*keyring, KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    secrets.shutDown();
}
