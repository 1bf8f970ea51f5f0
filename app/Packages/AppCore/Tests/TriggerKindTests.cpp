/*
 * Checks how trigger names become kinds and how kinds are sorted, labelled and stored. Names
 * arriving on the wire and stored raw values are two separate vocabularies with their own readers,
 * and lists of kinds come out in a fixed order whatever the input order.
 */
#include "AppCore/TriggerKind.h"

#include <gtest/gtest.h>

TEST(TriggerKind, WireValues)
{
    // Several wire names may share a kind, as "car" and "vehicle" do. Matching is exact, and ring,
    // motion and personLine are kinds that this reader does not produce from their names.
    const std::pair<const char*, std::optional<TriggerKind>> cases[] = {
        {"car", TriggerKind::vehicle},
        {"vehicle", TriggerKind::vehicle},
        {"pet", TriggerKind::animal},
        {"smoke_cmonx", TriggerKind::smoke},
        {"alrmCmonx", TriggerKind::carbonMonoxide},
        {"alrmBurglar", TriggerKind::burglar},
        {"ring", std::nullopt},
        {"motion", std::nullopt},
        {"Person", std::nullopt},
        {"personLine", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [wire, expected] : cases) {
        EXPECT_EQ(TriggerKinds::fromWireValue(QString(wire)), expected) << wire;
    }
}

TEST(TriggerKind, RawValuesRoundTripForAllKinds)
{
    for (TriggerKind kind : TriggerKinds::ordered()) {
        EXPECT_EQ(TriggerKinds::fromRawValue(TriggerKinds::rawValue(kind)), kind);
    }
    EXPECT_EQ(TriggerKinds::fromRawValue(u"bark"), TriggerKind::bark);
    // The stored name is "bark"; the wire name "alrmBark" is not accepted here.
    EXPECT_FALSE(TriggerKinds::fromRawValue(u"alrmBark"));
    EXPECT_FALSE(TriggerKinds::fromJson(QJsonValue(3)));
}

TEST(TriggerKind, ChipsAndLabels)
{
    const auto empty = TriggerKinds::chips({});
    EXPECT_TRUE(empty.first.isEmpty());
    EXPECT_TRUE(empty.second.isEmpty());
    const auto chips =
        TriggerKinds::chips({TriggerKind::motion, TriggerKind::personLine, TriggerKind::ring, TriggerKind::person});
    // Line variants go into the second list. The first is reordered: motion was passed in first
    // but comes out last.
    EXPECT_EQ(chips.first, (QList<TriggerKind>{TriggerKind::ring, TriggerKind::person, TriggerKind::motion}));
    EXPECT_EQ(chips.second, QList<TriggerKind>{TriggerKind::personLine});
    EXPECT_EQ(TriggerKinds::chipLabel(TriggerKind::vehicleLine), "Fahrzeug");
    EXPECT_EQ(TriggerKinds::label(TriggerKind::vehicleLine), QString::fromUtf8("Fahrzeug überquert Linie"));
    EXPECT_FALSE(TriggerKinds::lineVariant(TriggerKind::personLine));
    EXPECT_EQ(TriggerKinds::base(TriggerKind::person), TriggerKind::person);
}

TEST(TriggerKind, StoredListsFollowDeclarationOrder)
{
    const TriggerKindSet set{TriggerKind::animalLine, TriggerKind::motion, TriggerKind::ring, TriggerKind::bark};
    EXPECT_EQ(TriggerKinds::orderedRawValues(set), (QStringList{"ring", "motion", "bark", "animalLine"}));
}

TEST(TriggerKind, WireListsCollapseAndTakeLineVariants)
{
    const QStringList names{"vehicle", "car", "package", "nonsense", "person"};
    // Five names give three kinds: "vehicle" and "car" collapse into one, and "nonsense" is
    // skipped without failing the list.
    EXPECT_EQ(TriggerKinds::fromWireValues(names, false),
              (TriggerKindSet{TriggerKind::vehicle, TriggerKind::package, TriggerKind::person}));
    // With the flag set, vehicle and person become their line variants, while package stays as it
    // is.
    EXPECT_EQ(TriggerKinds::fromWireValues(names, true),
              (TriggerKindSet{TriggerKind::vehicleLine, TriggerKind::package, TriggerKind::personLine}));
}
