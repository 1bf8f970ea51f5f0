/*
 * Checks a two-level store that maps a service and an account to a secret text, from single edits
 * up to its JSON form. The tests fill a vault through set or from a ready Entries map, then
 * compare lookups, account lists or whole vaults by value. No service may stay behind without
 * accounts. Encoded output is sorted, so equal content gives equal bytes, and decode returns
 * either a complete vault or nothing.
 */
#include "AppCore/SecretVault.h"

#include <gtest/gtest.h>

TEST(SecretVault, SetValueAndRemove)
{
    SecretVault vault;
    EXPECT_TRUE(vault.isEmpty());
    vault.set("s3cret", "svc", "alice");
    EXPECT_EQ(vault.value("svc", "alice"), QString("s3cret"));
    // An unknown account and an unknown service both give nullopt, which keeps them distinct from
    // a stored empty secret.
    EXPECT_EQ(vault.value("svc", "bob"), std::nullopt);
    EXPECT_EQ(vault.value("other", "alice"), std::nullopt);

    vault.set("new", "svc", "alice");
    EXPECT_EQ(vault.value("svc", "alice"), QString("new"));

    // An empty secret is stored, not treated as a removal.
    vault.set("", "svc", "bob");
    EXPECT_EQ(vault.value("svc", "bob"), QString(""));
    EXPECT_EQ(vault.accounts("svc"), QStringList({"alice", "bob"}));

    // Absent service or account: nothing changes.
    const SecretVault before = vault;
    vault.remove("svc", "carol");
    vault.remove("nope", "alice");
    EXPECT_EQ(vault, before);

    vault.remove("svc", "alice");
    EXPECT_EQ(vault.accounts("svc"), QStringList({"bob"}));
    vault.remove("svc", "bob");
    // Removing the last account must take the service key with it. The account list alone cannot
    // show this, because it is also empty for an absent service.
    EXPECT_EQ(vault.entries().count("svc"), 0u);
    EXPECT_TRUE(vault.accounts("svc").isEmpty());
    EXPECT_TRUE(vault.isEmpty());
}

TEST(SecretVault, ConstructorDropsEmptyServices)
{
    const SecretVault vault(SecretVault::Entries{{"empty", {}}, {"full", {{"a", "1"}}}});
    EXPECT_EQ(vault.entries().size(), 1u);
    EXPECT_EQ(vault.value("full", "a"), QString("1"));
    EXPECT_TRUE(SecretVault(SecretVault::Entries{{"empty", {}}}).isEmpty());
}

TEST(SecretVault, AccountsSortInCodePointOrder)
{
    SecretVault vault;
    // U+FF21 (fullwidth A) lies below U+1F600 in code points, although its
    // UTF-16 unit is above the surrogate pair's.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString fullwidth = QString::fromUtf8("\xEF\xBC\xA1");
    for (const QString& account : {emoji, fullwidth, QString("b"), QString("B"), QString("a")}) {
        vault.set("x", "svc", account);
    }
    // "B" (0x42) comes before "a" (0x61), so the order ignores neither case nor follows a locale.
    EXPECT_EQ(vault.accounts("svc"), QStringList({"B", "a", "b", fullwidth, emoji}));
}

TEST(SecretVault, EqualVaultsEncodeToEqualSortedBytes)
{
    SecretVault first;
    first.set("k2", "zeta", "b");
    first.set("k1", "alpha", "y");
    first.set("k0", "alpha", "x");
    first.set("k3", "zeta", "a");

    SecretVault second;
    second.set("k3", "zeta", "a");
    second.set("k0", "alpha", "x");
    second.set("k2", "zeta", "b");
    second.set("k1", "alpha", "y");

    EXPECT_EQ(first, second);
    EXPECT_EQ(first.encoded(), second.encoded());
    // The literal pins the exact bytes: keys sorted at both levels and no whitespace, whatever the
    // order of the set calls.
    EXPECT_EQ(first.encoded(), R"({"alpha":{"x":"k0","y":"k1"},"zeta":{"a":"k3","b":"k2"}})");
    EXPECT_EQ(SecretVault().encoded(), "{}");
}

TEST(SecretVault, RoundTripKeepsEveryText)
{
    SecretVault vault;
    vault.set("line1\nline2 \"quoted\" \\ \t", "com.example.tunnel", "wg");
    vault.set(QString::fromUtf8("Schl\xC3\xBCssel \xF0\x9F\x94\x91"), "svc", "8B1E0B61-5E1A-4A39-9C55-0B1D0A2C3E4F");
    vault.set("", "svc", "empty");
    const auto decoded = SecretVault::decode(vault.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, vault);
    EXPECT_EQ(SecretVault::decode("{}"), SecretVault());
}

TEST(SecretVault, DecodeIsAllOrNothing)
{
    const auto dropped = SecretVault::decode(R"({"gone":{},"kept":{"a":"1"}})");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->entries().size(), 1u);
    EXPECT_EQ(dropped->value("kept", "a"), QString("1"));

    // One wrong part rejects the whole input, even beside good entries: a number or null as
    // secret, a service that is no object, a root that is no object, broken JSON and empty input.
    const char* bad[] = {
        R"({"svc":{"a":1}})", R"({"svc":{"a":"1","b":null}})",
        R"({"svc":"flat"})",  R"({"ok":{"a":"1"},"svc":[]})",
        R"(["svc"])",         R"("text")",
        "{not json",          "",
    };
    for (const char* data : bad) {
        EXPECT_EQ(SecretVault::decode(QByteArrayView(data)), std::nullopt) << data;
    }
}
