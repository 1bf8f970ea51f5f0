#include "Support/LogCapture.h"
#include "Support/SettingsStoreHarness.h"
#include "Support/TestKeychain.h"

#include <gtest/gtest.h>

namespace {

const QUuid doorId = uuid("11111111-2222-4333-8444-555555555555");
const QUuid gateId = uuid("66666666-7777-4888-8999-AAAAAAAAAAAA");
const QUuid lightId = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const QUuid openId = uuid("BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF");
const QUuid ringRuleId = uuid("E0E0E0E0-1111-4222-8333-444444444444");
const QUuid personRuleId = uuid("E1E1E1E1-1111-4222-8333-444444444444");

const QString actionService = KeychainStore::actionTokenService;
const QString ruleService = KeychainStore::ruleTokenService;
const QString refusalLine =
    QStringLiteral("SettingsStore: event rule token could not be stored in the keychain (kept in memory only)");

CameraAction button(const QUuid& id, const QString& token)
{
    CameraAction action;
    action.id = id;
    action.title = QStringLiteral("Knopf");
    action.bearerToken = token;
    return action;
}

EventRule rule(const QUuid& id, const QString& token)
{
    return EventRule(id, QStringLiteral("ring"), std::nullopt, token);
}

WebhookMapping entry(const QUuid& id, QList<CameraAction> actions, QList<EventRule> rules = {})
{
    WebhookMapping mapping;
    mapping.entryId = id;
    mapping.label = QStringLiteral("Kamera");
    mapping.actions = std::move(actions);
    mapping.eventRules = std::move(rules);
    return mapping;
}

QString account(const QUuid& id)
{
    return UuidText::format(id);
}

// The stored records hold no token.
void expectNoTokenStored(const StoreHarness& h, const QStringList& tokens)
{
    for (const QString& key : h.defaults.keys()) {
        const QByteArray bytes = h.defaults.data(key).value_or(QByteArray());
        for (const QString& token : tokens) {
            EXPECT_FALSE(bytes.contains(token.toUtf8())) << key.toStdString() << " holds " << token.toStdString();
        }
    }
}

} // namespace

TEST(SettingsTokens, TokensGoToTheKeychainAsTheyChangeAndLeaveWithTheirOwners)
{
    StoreHarness h;
    const auto store = h.make();
    store->setMappings({entry(doorId, {button(lightId, "licht"), button(openId, "tor")}, {rule(ringRuleId, "klingel")}),
                        entry(gateId, {}, {rule(personRuleId, "tok-person")})});
    EXPECT_EQ(h.secret(actionService, account(lightId)), QStringLiteral("licht"));
    EXPECT_EQ(h.secret(actionService, account(openId)), QStringLiteral("tor"));
    EXPECT_EQ(h.secret(ruleService, account(ringRuleId)), QStringLiteral("klingel"));
    EXPECT_EQ(h.secret(ruleService, account(personRuleId)), QStringLiteral("tok-person"));
    expectNoTokenStored(h, {"licht", "tor", "klingel", "tok-person"});

    // A write in which no token changed asks the keychain nothing.
    h.resetCounts();
    store->setAutoUpdate(false);
    store->setMappings(store->mappings());
    EXPECT_TRUE(h.secrets.calls.isEmpty()) << h.secrets.calls.join(", ").toStdString();

    // Changing one token stores just that one.
    QList<WebhookMapping> list = store->mappings();
    list[0].actions[0].bearerToken = QStringLiteral("licht-2");
    store->setMappings(list);
    EXPECT_EQ(h.secrets.calls, QStringList("set " + actionService + " " + account(lightId)));
    EXPECT_EQ(h.secret(actionService, account(lightId)), QStringLiteral("licht-2"));

    // Emptied tokens, a removed button and a removed entry lose their secrets.
    list = store->mappings();
    list[0].actions[1].bearerToken.clear();
    list[0].eventRules[0].setBearerToken(QString());
    store->setMappings(list);
    EXPECT_FALSE(h.secret(actionService, account(openId)).has_value());
    EXPECT_FALSE(h.secret(ruleService, account(ringRuleId)).has_value());
    list = store->mappings();
    list[0].actions.removeFirst();
    store->setMappings(list);
    EXPECT_FALSE(h.secret(actionService, account(lightId)).has_value());
    store->removeMapping(gateId);
    EXPECT_FALSE(h.secret(ruleService, account(personRuleId)).has_value());
    EXPECT_TRUE(TestKeychain::current().accounts(ruleService).isEmpty());
}

TEST(SettingsTokens, RefusedRuleTokensAreKeptInMemoryAndTriedOnlyWhenChanged)
{
    StoreHarness h;
    const auto store = h.make();
    h.makeKeychainRefuseWrites();
    LogCapture log;

    store->setMappings({entry(doorId, {}, {rule(ringRuleId, "klingel"), rule(personRuleId, "tok-person")})});
    EXPECT_EQ(h.secrets.callsOf("set").size(), 2);
    EXPECT_EQ(log.linesStartingWith(refusalLine), QStringList(refusalLine)) << "logged once for all rules";
    EXPECT_EQ(store->mappings().at(0).eventRules.at(0).bearerToken(), QStringLiteral("klingel"));
    expectNoTokenStored(h, {"klingel", "tok-person"});

    h.resetCounts();
    store->setMappings(store->mappings());
    EXPECT_TRUE(h.secrets.calls.isEmpty()) << "the same refused token is not offered again";

    QList<WebhookMapping> list = store->mappings();
    list[0].eventRules[0].setBearerToken(QStringLiteral("klingel-2"));
    store->setMappings(list);
    EXPECT_EQ(h.secrets.calls, QStringList("set " + ruleService + " " + account(ringRuleId)));
    EXPECT_EQ(log.linesStartingWith(refusalLine).size(), 1);

    // Once the keychain takes tokens again, a changed one is stored.
    h.keyring->addFailure = SecretStatus::success;
    h.keyring->updateFailure = SecretStatus::success;
    list[0].eventRules[0].setBearerToken(QStringLiteral("klingel-3"));
    store->setMappings(list);
    EXPECT_EQ(h.secret(ruleService, account(ringRuleId)), QStringLiteral("klingel-3"));
}

TEST(SettingsTokens, RefusedButtonTokensAreOfferedAgainAtEveryWrite)
{
    StoreHarness h;
    const auto store = h.make();
    h.makeKeychainRefuseWrites();
    LogCapture log;
    store->setMappings({entry(doorId, {button(lightId, "licht")})});
    store->setAutoUpdate(false);
    store->setEdgeMargin(20);
    EXPECT_EQ(h.secrets.callsOf("set").size(), 3);
    EXPECT_EQ(store->mappings().at(0).actions.at(0).bearerToken, QStringLiteral("licht"));
    expectNoTokenStored(h, {"licht"});
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("SettingsStore")).isEmpty());
}

TEST(SettingsTokens, LoadingFillsEmptyTokensAndClearsOrphans)
{
    StoreHarness h;
    {
        const auto store = h.make();
        store->setMappings(
            {entry(doorId, {button(lightId, "licht"), button(openId, "tor")}, {rule(ringRuleId, "klingel")})});
    }
    // Secrets of a button and a rule that no entry has any more.
    const QUuid goneButton = uuid("C0C0C0C0-0000-4000-8000-000000000001");
    const QUuid goneRule = uuid("C0C0C0C0-0000-4000-8000-000000000002");
    TestKeychain::current().set(QStringLiteral("alt"), actionService, account(goneButton));
    TestKeychain::current().set(QStringLiteral("alt"), ruleService, account(goneRule));
    // A token still inside the stored record (older versions) wins over the
    // keychain and moves there.
    QByteArray raw = *h.defaults.data(SettingsStore::storageKey);
    raw.replace("\"method\":\"POST\",\"icon\"", "\"method\":\"POST\",\"bearerToken\":\"aus-datei\",\"icon\"");
    ASSERT_TRUE(raw.contains("aus-datei"));
    h.defaults.setData(SettingsStore::storageKey, raw);

    h.resetCounts();
    const auto store = h.relaunch();
    const WebhookMapping& door = store->mappings().at(0);
    EXPECT_EQ(door.actions.at(0).bearerToken, QStringLiteral("aus-datei"));
    EXPECT_EQ(door.actions.at(1).bearerToken, QStringLiteral("aus-datei"));
    EXPECT_EQ(door.eventRules.at(0).bearerToken(), QStringLiteral("klingel"));
    EXPECT_EQ(h.secret(actionService, account(lightId)), QStringLiteral("aus-datei"));
    EXPECT_FALSE(h.secret(actionService, account(goneButton)).has_value());
    EXPECT_FALSE(h.secret(ruleService, account(goneRule)).has_value());
    EXPECT_EQ(h.secrets.callsOf("string"),
              QStringList({"string " + ruleService + " " + account(ringRuleId),
                           "string " + SecretTokenSync::ruleTokenAddressService + " " + account(ringRuleId)}))
        << "only the rule had no token";
    expectNoTokenStored(h, {"aus-datei", "klingel"});

    // After loading, a write with nothing new asks the keychain nothing.
    h.resetCounts();
    store->setMappings(store->mappings());
    EXPECT_TRUE(h.secrets.calls.isEmpty()) << h.secrets.calls.join(", ").toStdString();
}

TEST(SettingsTokens, AnUnreadableKeychainLosesNoSecret)
{
    StoreHarness h;
    {
        const auto store = h.make();
        store->setMappings({entry(doorId, {button(lightId, "licht")}, {rule(ringRuleId, "klingel")})});
        store->setProtectHost(QStringLiteral("console.local"));
        store->setProtectAPIKey(QStringLiteral("schluessel"));
    }
    const auto vaultBefore = h.keyring->stored(KeychainStore::secretsService, KeychainStore::secretsAccount);
    // The next launch finds the keyring locked.
    auto locked = std::make_shared<FakeSecretBackend>();
    locked->items = h.keyring->items;
    h.keyring = locked;
    h.makeKeychainUnreadable();
    h.resetCounts();

    const auto store = h.make();
    EXPECT_TRUE(store->mappings().at(0).actions.at(0).bearerToken.isEmpty());
    EXPECT_FALSE(store->isProtectConfigured());
    EXPECT_TRUE(h.secrets.callsOf("remove").isEmpty());
    store->removeMapping(doorId);
    EXPECT_EQ(h.keyring->stored(KeychainStore::secretsService, KeychainStore::secretsAccount), vaultBefore);
}

TEST(SettingsTokens, RuleTokensFromTheKeychainAreOfferedBackAtLoad)
{
    // Loading stores the filled entries once more before it takes note of
    // what the keychain holds; the keychain has those values already, so
    // nothing is rewritten, and later writes ask nothing at all.
    StoreHarness h;
    {
        const auto store = h.make();
        store->setMappings({entry(doorId, {}, {rule(ringRuleId, "klingel")})});
    }
    h.resetCounts();
    const auto store = h.relaunch();
    const QStringList tokenAndAddress{ruleService + " " + account(ringRuleId),
                                      SecretTokenSync::ruleTokenAddressService + " " + account(ringRuleId)};
    EXPECT_EQ(h.secrets.callsOf("string"),
              QStringList({"string " + tokenAndAddress[0], "string " + tokenAndAddress[1]}));
    EXPECT_EQ(h.secrets.callsOf("set"), QStringList({"set " + tokenAndAddress[0], "set " + tokenAndAddress[1]}));
    for (const QString& call : h.keyring->calls()) {
        EXPECT_FALSE(call.startsWith("add") || call.startsWith("update") || call.startsWith("remove"))
            << call.toStdString();
    }
    h.resetCounts();
    store->setAutoUpdate(false);
    EXPECT_TRUE(h.secrets.calls.isEmpty());
}

TEST(SettingsTokens, SecretsOfADamagedRecordKeptAsideStayInTheKeychain)
{
    StoreHarness h;
    {
        const auto store = h.make();
        store->setMappings({entry(doorId, {button(lightId, "licht")}, {rule(ringRuleId, "klingel")})});
    }
    const QUuid goneButton = uuid("C0C0C0C0-0000-4000-8000-000000000001");
    const QUuid goneRule = uuid("C0C0C0C0-0000-4000-8000-000000000002");
    TestKeychain::current().set(QStringLiteral("alt"), actionService, account(goneButton));
    TestKeychain::current().set(QStringLiteral("alt"), ruleService, account(goneRule));

    // The base record is damaged; its bytes go aside and fresh values (no
    // entries at all) replace it.
    QByteArray damaged = *h.defaults.data(SettingsStore::storageKey);
    damaged.chop(8);
    h.defaults.setData(SettingsStore::storageKey, damaged);
    {
        LogCapture quiet;
        const auto store = h.relaunch();
        EXPECT_TRUE(store->mappings().isEmpty());
    }
    ASSERT_EQ(h.defaults.data(SettingsStore::corruptedBackupKey), damaged);

    // The next launches find no entries, but the record kept aside still
    // names the button and the rule: their secrets must survive so that
    // the record can be brought back whole. Other orphans still go.
    h.relaunch();
    h.relaunch();
    EXPECT_EQ(h.secret(actionService, account(lightId)), QStringLiteral("licht"));
    EXPECT_EQ(h.secret(ruleService, account(ringRuleId)), QStringLiteral("klingel"));
    EXPECT_FALSE(h.secret(actionService, account(goneButton)).has_value());
    EXPECT_FALSE(h.secret(ruleService, account(goneRule)).has_value());
}

// The keyring is locked when the store loads and opens later, in the same
// run: the tokens still empty are filled in, the key is the console's
// again, and a token entered while it was locked is kept and written.
TEST(SettingsTokens, ALockedStartFillsTheTokensAndTheKeyInOnceTheKeyringOpens)
{
    StoreHarness h;
    {
        const auto store = h.make();
        store->setMappings({entry(doorId, {button(lightId, "licht")}, {rule(ringRuleId, "klingel")}),
                            entry(gateId, {button(openId, {})})});
        store->setProtectHost(QStringLiteral("console.local"));
        store->setProtectAPIKey(QStringLiteral("schluessel"));
    }
    h.makeKeychainUnreadable();
    const auto store = h.make();
    EXPECT_TRUE(store->isProtectKeyLocked());
    EXPECT_FALSE(store->isProtectConfigured());
    EXPECT_TRUE(store->mappings().at(0).actions.at(0).bearerToken.isEmpty());
    // Entered while locked: refused for now, kept in memory.
    QList<WebhookMapping> mappings = store->mappings();
    mappings[1].actions[0].bearerToken = QStringLiteral("tor");
    store->setMappings(mappings);
    EXPECT_FALSE(h.secret(actionService, account(openId)));

    int keyAnnounced = 0;
    int mappingsAnnounced = 0;
    QObject::connect(store.get(), &SettingsStore::protectAPIKeyChanged, [&] { ++keyAnnounced; });
    QObject::connect(store.get(), &SettingsStore::mappingsChanged, [&] { ++mappingsAnnounced; });
    h.keyring->readFailures.clear();
    TestKeychain::current().retryUnreadable();
    store->secretsUnlocked();

    EXPECT_FALSE(store->isProtectKeyLocked());
    EXPECT_TRUE(store->isProtectConfigured());
    EXPECT_EQ(store->mappings().at(0).actions.at(0).bearerToken, QStringLiteral("licht"));
    EXPECT_EQ(store->mappings().at(0).eventRules.at(0).bearerToken(), QStringLiteral("klingel"));
    EXPECT_EQ(store->mappings().at(1).actions.at(0).bearerToken, QStringLiteral("tor"));
    EXPECT_EQ(h.secret(actionService, account(openId)), QStringLiteral("tor"));
    EXPECT_EQ(keyAnnounced, 1);
    EXPECT_EQ(mappingsAnnounced, 1);
    expectNoTokenStored(h, {QStringLiteral("licht"), QStringLiteral("klingel"), QStringLiteral("tor")});
}
