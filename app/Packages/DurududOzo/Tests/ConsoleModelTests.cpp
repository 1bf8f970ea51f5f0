#include "DurududOzo/ProtectCamera.h"
#include "DurududOzo/ProtectMetaInfo.h"
#include "DurududOzo/RTSPSStreams.h"

#include "AppCore/JsonRead.h"

#include <gtest/gtest.h>

namespace {

QJsonValue json(const char* text)
{
    const auto value = JsonRead::parse(QByteArray(text));
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(QJsonValue());
}

ProtectCamera camera(const char* text)
{
    const auto decoded = ProtectCamera::fromJson(json(text));
    EXPECT_TRUE(decoded.has_value()) << text;
    return decoded.value_or(ProtectCamera{});
}

using K = TriggerKind;

} // namespace

TEST(ProtectCamera, OnlyAnIdGivesDefaults)
{
    const ProtectCamera c = camera(R"({"id":"abc"})");
    EXPECT_EQ(c.id, "abc");
    EXPECT_EQ(c.name, "Kamera abc");
    EXPECT_FALSE(c.modelName);
    EXPECT_FALSE(c.isConnected);
    EXPECT_FALSE(c.hasSpeaker);
    EXPECT_FALSE(c.hasMic);
    EXPECT_EQ(c.supportedTriggers, TriggerKindSet{K::motion});
    EXPECT_EQ(c.enabledTriggers, TriggerKindSet{K::motion});
}

TEST(ProtectCamera, FullCamera)
{
    const ProtectCamera c = camera(R"({
        "id":"66d0","name":"Einfahrt","type":"Außenkamera","state":"CONNECTED","mac":"0A1B2C3D4E5F",
        "featureFlags":{"hasSpeaker":true,"hasMic":false,
                        "smartDetectTypes":["person","vehicle","licensePlate"],
                        "smartDetectAudioTypes":["alrmSmoke","smoke_cmonx","alrmSiren"]},
        "smartDetectSettings":{"objectTypes":["vehicle"],"audioTypes":["alrmSiren","alrmBark"]},
        "somethingElse":{"ignored":[1,2,3]}})");
    EXPECT_EQ(c.name, "Einfahrt");
    EXPECT_EQ(c.modelName, QStringLiteral("Außenkamera"));
    EXPECT_TRUE(c.isConnected);
    EXPECT_TRUE(c.hasSpeaker);
    EXPECT_FALSE(c.hasMic);
    EXPECT_EQ(c.supportedTriggers, (TriggerKindSet{K::motion, K::person, K::vehicle, K::licensePlate, K::smoke,
                                                   K::siren, K::personLine, K::vehicleLine}));
    EXPECT_EQ(c.enabledTriggers, (TriggerKindSet{K::motion, K::vehicle, K::vehicleLine, K::siren}));
}

TEST(ProtectCamera, NameFallbacks)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":"x","mac":"0A1B2C3D4E5F","name":""})", "Kamera 0A1B2C3D4E5F"},
        {R"({"id":"x","mac":"0A1B2C3D4E5F","name":null})", "Kamera 0A1B2C3D4E5F"},
        {R"({"id":"x","mac":7,"name":12})", "Kamera x"},
        {R"({"id":"x","name":"  Garten  "})", "  Garten  "}, // not trimmed
    };
    for (const auto& [text, name] : cases) {
        EXPECT_EQ(camera(text).name, QString::fromUtf8(name)) << text;
    }
}

TEST(ProtectCamera, ConnectionStateIsCaseSensitive)
{
    EXPECT_TRUE(camera(R"({"id":"x","state":"CONNECTED"})").isConnected);
    EXPECT_FALSE(camera(R"({"id":"x","state":"connected"})").isConnected);
    EXPECT_FALSE(camera(R"({"id":"x","state":true})").isConnected);
}

TEST(ProtectCamera, DoorbellDetection)
{
    const std::pair<const char*, bool> cases[] = {
        {R"({"id":"x","lcdMessage":{}})", true},
        {R"({"id":"x","lcdMessage":""})", true},
        {R"({"id":"x","lcdMessage":null})", false},
        {R"({"id":"x","type":"Garden DoorBell"})", true},
        {R"({"id":"x","type":"Garden DoorBell","lcdMessage":null})", true},
        {R"({"id":"x","type":"Gartenkamera"})", false},
        {R"({"id":"x","type":5})", false},
    };
    for (const auto& [text, doorbell] : cases) {
        const ProtectCamera c = camera(text);
        EXPECT_EQ(c.supportedTriggers.contains(K::ring), doorbell) << text;
        // ring is enabled for every doorbell without any setting.
        EXPECT_EQ(c.enabledTriggers.contains(K::ring), doorbell) << text;
    }
}

TEST(ProtectCamera, DetectionNamesMapToKinds)
{
    EXPECT_EQ(
        camera(R"({"id":"x","featureFlags":{"smartDetectTypes":["person","car","hovercraft"]}})").supportedTriggers,
        (TriggerKindSet{K::motion, K::person, K::vehicle, K::personLine, K::vehicleLine}));
    EXPECT_EQ(camera(R"({"id":"x","featureFlags":{"smartDetectTypes":["pet"]}})").supportedTriggers,
              (TriggerKindSet{K::motion, K::animal, K::animalLine}));
}

TEST(ProtectCamera, EnabledKindsMustBeSupported)
{
    const ProtectCamera c = camera(R"({"id":"x",
        "featureFlags":{"smartDetectTypes":["person"]},
        "smartDetectSettings":{"objectTypes":["person","package"]}})");
    EXPECT_EQ(c.enabledTriggers, (TriggerKindSet{K::motion, K::person, K::personLine}));
}

TEST(ProtectCamera, NestedObjectWithAWrongMemberCountsAsAbsent)
{
    const char* cases[] = {
        R"({"id":"x","lcdMessage":{},"featureFlags":{"hasSpeaker":true,"hasMic":"yes","smartDetectTypes":["person"]}})",
        R"({"id":"x","lcdMessage":{},"featureFlags":{"hasSpeaker":true,"smartDetectTypes":["person",3]}})",
        R"({"id":"x","lcdMessage":{},"featureFlags":{"hasSpeaker":true,"smartDetectTypes":"person"}})",
        R"({"id":"x","lcdMessage":{},"featureFlags":{"hasSpeaker":true,"smartDetectAudioTypes":[null]}})",
        R"({"id":"x","lcdMessage":{},"featureFlags":"hasSpeaker"})",
    };
    for (const char* text : cases) {
        const ProtectCamera c = camera(text);
        EXPECT_FALSE(c.hasSpeaker) << text;
        EXPECT_FALSE(c.hasMic) << text;
        EXPECT_EQ(c.supportedTriggers, (TriggerKindSet{K::motion, K::ring})) << text;
    }

    // Null members are merely absent and keep the rest of the object.
    const ProtectCamera nulls = camera(
        R"({"id":"x","featureFlags":{"hasSpeaker":true,"hasMic":null,"smartDetectTypes":null,"smartDetectAudioTypes":["alrmBark"]}})");
    EXPECT_TRUE(nulls.hasSpeaker);
    EXPECT_EQ(nulls.supportedTriggers, (TriggerKindSet{K::motion, K::bark}));

    const ProtectCamera badSettings = camera(R"({"id":"x",
        "featureFlags":{"smartDetectTypes":["person"],"smartDetectAudioTypes":["alrmBark"]},
        "smartDetectSettings":{"objectTypes":["person"],"audioTypes":[true]}})");
    EXPECT_EQ(badSettings.enabledTriggers, TriggerKindSet{K::motion});
}

TEST(ProtectCamera, ListFailsOnACameraWithoutTextId)
{
    const auto good = ProtectCamera::listFromJson(json(R"([{"id":"a"},{"id":"b","name":"B"}])"));
    ASSERT_TRUE(good);
    ASSERT_EQ(good->size(), 2);
    EXPECT_EQ(good->at(1).name, "B");

    EXPECT_TRUE(ProtectCamera::listFromJson(json("[]")).has_value());
    const char* failing[] = {
        R"([{"id":"a"},{"name":"no id"}])",
        R"([{"id":"a"},{"id":5}])",
        R"([{"id":"a"},{"id":null}])",
        R"([{"id":"a"},"b"])",
        R"({"id":"a"})",
    };
    for (const char* text : failing) {
        EXPECT_FALSE(ProtectCamera::listFromJson(json(text))) << text;
    }
}

TEST(ProtectMetaInfo, NeedsTextVersion)
{
    EXPECT_EQ(ProtectMetaInfo::fromJson(json(R"({"applicationVersion":"5.0.34","other":1})")),
              ProtectMetaInfo{QStringLiteral("5.0.34")});
    for (const char* text :
         {R"({})", R"({"applicationVersion":5})", R"({"applicationVersion":null})", "[]", "\"5.0\""}) {
        EXPECT_FALSE(ProtectMetaInfo::fromJson(json(text))) << text;
    }
}

TEST(RTSPSStreams, NullsDroppedAndLookupInOrder)
{
    const auto streams = RTSPSStreams::fromJson(json(R"({"high":"rtsps://h:7441/a","medium":null})"));
    ASSERT_TRUE(streams);
    EXPECT_EQ(streams->urls.size(), 1);
    EXPECT_FALSE(streams->url({"medium", "low"}));
    EXPECT_EQ(streams->url({"medium", "high"}), QStringLiteral("rtsps://h:7441/a"));
    EXPECT_FALSE(streams->url({}));

    const auto empty = RTSPSStreams::fromJson(json("{}"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->url({"high", "medium", "low"}));

    for (const char* text : {R"({"high":5})", R"({"high":"a","low":{}})", "[]", "null"}) {
        EXPECT_FALSE(RTSPSStreams::fromJson(json(text))) << text;
    }
}
