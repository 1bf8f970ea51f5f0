#include "Models/ActionIcon.h"
#include "Models/CameraAction.h"
#include "Models/PopupPosition.h"
#include "Models/ScreenTarget.h"
#include "Models/TriggerEvent.h"
#include "Models/WebhookMapping.h"

#include "AppCore/JsonRead.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

const QUuid entryId = *UuidText::parse(u"0F8FAD5B-D9CB-469F-A165-70867728950E");
const QUuid actionId = *UuidText::parse(u"7C9E6679-7425-40DE-944B-E07FC1F90AE7");
const QUuid soundId = *UuidText::parse(u"16FD2706-8BAF-433B-82EB-8C7FADA847DA");
const QUuid ruleId = *UuidText::parse(u"A8098C1A-F86E-11DA-BD1A-00112444BE1E");

std::optional<WebhookMapping> decode(const QByteArray& json)
{
    const auto value = JsonRead::parse(json);
    EXPECT_TRUE(value) << json.constData();
    return value ? WebhookMapping::fromJson(*value) : std::nullopt;
}

// The three required keys plus whatever the case adds.
QByteArray entryWith(const char* extra)
{
    QByteArray json = R"({"webhookId":"wh","rtspsURL":"rtsps://cam","label":"Tür")";
    if (*extra) {
        json += ',';
        json += extra;
    }
    return json + '}';
}

WebhookMapping fullEntry()
{
    WebhookMapping entry;
    entry.entryId = entryId;
    entry.webhookId = "wh-1";
    entry.rtspsURL = "rtsps://10.0.0.1:7441/abc";
    entry.label = QString::fromUtf8("Haustür");
    entry.positionOverride = PopupPosition::left;
    entry.width = 640.5;
    entry.height = 360;
    entry.soundEnabled = false;
    entry.rememberZoom = true;
    entry.savedZoom = SavedCameraZoom{2, 10.25, -4};
    entry.hotkey = CameraHotkey({{0, 4352}});
    entry.crop = CameraCrop{0.1, 0.2, 0.5, 0.6, 640, 360};
    CameraAction action;
    action.id = actionId;
    action.title = "Licht";
    action.url = "http://h/x";
    action.method = CameraAction::Method::get;
    action.bearerToken = "tok";
    action.icon = ActionIcon::bulb;
    action.confirmBeforeRun = true;
    action.soundId = soundId;
    entry.actions = {action};
    entry.protectCameraId = "cam1";
    entry.triggers = {TriggerKind::vehicle, TriggerKind::personLine, TriggerKind::ring};
    entry.webhookTriggerEnabled = false;
    entry.chimeOnOpen = true;
    entry.showNameAndTime = false;
    entry.sizeOverride = PopupSizeOverride(700.0, std::nullopt);
    entry.eventRules = {EventRule(ruleId, "ring")};
    return entry;
}

const QByteArray fullEntryJson =
    R"({"entryId":"0F8FAD5B-D9CB-469F-A165-70867728950E","webhookId":"wh-1","rtspsURL":"rtsps://10.0.0.1:7441/abc",)"
    R"("label":"Haustür","positionOverride":"topLeft","width":640.5,"height":360,"soundEnabled":false,)"
    R"("rememberZoom":true,"savedZoom":{"scale":2,"panOffsetX":10.25,"panOffsetY":-4},)"
    R"("hotkey":{"steps":[{"keyCode":0,"carbonModifiers":4352}]},)"
    R"("crop":{"x":0.1,"y":0.2,"width":0.5,"height":0.6,"originalWidth":640,"originalHeight":360},)"
    R"("actions":[{"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","title":"Licht","url":"http://h/x","method":"GET",)"
    R"("icon":"bulb","confirmBeforeRun":true,"soundId":"16FD2706-8BAF-433B-82EB-8C7FADA847DA"}],)"
    R"("protectCameraId":"cam1","triggers":["ring","vehicle","personLine"],"webhookTriggerEnabled":false,)"
    R"("chimeOnOpen":true,"showNameAndTime":false,"sizeOverride":{"width":700},)"
    R"("eventRules":[{"delaySeconds":0,"id":"A8098C1A-F86E-11DA-BD1A-00112444BE1E","kind":"ring"}]})";

} // namespace

TEST(WebhookMapping, WritesEveryFieldInItsFixedOrder)
{
    EXPECT_EQ(fullEntry().toJson(), fullEntryJson);
    // Read back it is the same entry, except the button token that ordinary
    // saves leave to the keychain.
    auto expected = fullEntry();
    expected.actions[0].bearerToken.clear();
    EXPECT_EQ(decode(fullEntryJson), expected);

    WebhookMapping minimal;
    minimal.entryId = entryId;
    minimal.webhookId = "wh";
    EXPECT_EQ(minimal.toJson(),
              QByteArray(R"({"entryId":"0F8FAD5B-D9CB-469F-A165-70867728950E","webhookId":"wh","rtspsURL":"",)"
                         R"("label":"","width":480,"height":270,"soundEnabled":true,"rememberZoom":false,)"
                         R"("actions":[],"triggers":["ring","person"],"webhookTriggerEnabled":true,)"
                         R"("chimeOnOpen":false,"showNameAndTime":true,"sizeOverride":{},"eventRules":[]})"));
}

TEST(WebhookMapping, MinimalEntryTakesTheDefaults)
{
    const auto entry = decode(entryWith(""));
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->entryId.isNull());
    EXPECT_NE(entry->entryId, decode(entryWith(""))->entryId);
    EXPECT_EQ(entry->webhookId, "wh");
    EXPECT_EQ(entry->rtspsURL, "rtsps://cam");
    EXPECT_EQ(entry->label, QString::fromUtf8("Tür"));
    EXPECT_EQ(entry->width, 480);
    EXPECT_EQ(entry->height, 270);
    EXPECT_TRUE(entry->soundEnabled);
    EXPECT_FALSE(entry->rememberZoom);
    EXPECT_FALSE(entry->positionOverride || entry->savedZoom || entry->hotkey || entry->crop || entry->protectCameraId);
    EXPECT_TRUE(entry->actions.isEmpty());
    EXPECT_EQ(entry->triggers, (TriggerKindSet{TriggerKind::ring, TriggerKind::person}));
    EXPECT_TRUE(entry->webhookTriggerEnabled);
    EXPECT_FALSE(entry->chimeOnOpen);
    EXPECT_TRUE(entry->showNameAndTime);
    EXPECT_TRUE(entry->sizeOverride.isAutomatic());
    EXPECT_TRUE(entry->eventRules.isEmpty());
    EXPECT_EQ(entry->streamQuality, StreamQuality::medium);
    EXPECT_EQ(entry->id(), entry->entryId);

    // Without a webhook id relay webhooks are off unless stored otherwise.
    const auto blank = decode(R"({"webhookId":" \n\t","rtspsURL":"","label":""})");
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->webhookTriggerEnabled);
    EXPECT_TRUE(
        decode(R"({"webhookId":"","rtspsURL":"","label":"","webhookTriggerEnabled":true})")->webhookTriggerEnabled);
}

TEST(WebhookMapping, SizesFromCurrentAndOlderKeys)
{
    struct Case {
        const char* extra;
        double width;
        double height;
        PopupSizeOverride size;
    };
    const Case cases[] = {
        {R"("widthOverride":640)", 640, 270, PopupSizeOverride(640.0, 270.0)},
        {R"("width":480,"height":270)", 480, 270, PopupSizeOverride::automatic()},
        {R"("width":null,"widthOverride":500,"heightOverride":300)", 500, 300, PopupSizeOverride(500.0, 300.0)},
        // The older key is not looked at when the current one is there.
        {R"("width":300,"widthOverride":"x")", 300, 270, PopupSizeOverride(300.0, 270.0)},
        {R"("width":0,"height":-5)", 0, -5, PopupSizeOverride::automatic()},
        {R"("width":640,"sizeOverride":{"height":200})", 640, 270, PopupSizeOverride(std::nullopt, 200.0)},
        {R"("width":640,"sizeOverride":"big")", 640, 270, PopupSizeOverride(640.0, 270.0)},
    };
    for (const Case& c : cases) {
        const auto entry = decode(entryWith(c.extra));
        ASSERT_TRUE(entry) << c.extra;
        EXPECT_EQ(entry->width, c.width) << c.extra;
        EXPECT_EQ(entry->height, c.height) << c.extra;
        EXPECT_EQ(entry->sizeOverride, c.size) << c.extra;
        // Only the current keys are ever written.
        const QByteArray written = *entry->toJson();
        EXPECT_FALSE(written.contains("widthOverride") || written.contains("heightOverride")) << written.constData();
    }
}

TEST(WebhookMapping, OnlyTheNamedFaultsFailTheEntry)
{
    const char* failing[] = {
        R"([1])",
        R"("entry")",
        R"({"entryId":"nope","webhookId":"wh","rtspsURL":"","label":""})",
        R"({"entryId":5,"webhookId":"wh","rtspsURL":"","label":""})",
        R"({"rtspsURL":"","label":""})",
        R"({"webhookId":null,"rtspsURL":"","label":""})",
        R"({"webhookId":"wh","rtspsURL":5,"label":""})",
        R"({"webhookId":"wh","rtspsURL":""})",
        R"({"webhookId":"wh","rtspsURL":"","label":"","width":"wide"})",
        R"({"webhookId":"wh","rtspsURL":"","label":"","widthOverride":true})",
        R"({"webhookId":"wh","rtspsURL":"","label":"","height":null,"heightOverride":"x"})",
        R"({"webhookId":"wh","rtspsURL":"","label":"","soundEnabled":"yes"})",
        R"({"webhookId":"wh","rtspsURL":"","label":"","rememberZoom":1})",
    };
    for (const char* json : failing) {
        EXPECT_FALSE(decode(json)) << json;
    }

    // Everything else falls back to its default.
    const auto lenient = decode(entryWith(
        R"("entryId":null,"soundEnabled":null,"positionOverride":null,"savedZoom":{"scale":2,"panOffsetX":1},)"
        R"("hotkey":{"steps":[]},"crop":{"x":"0"},"actions":[{"title":"A"},7],"protectCameraId":5,)"
        R"("webhookTriggerEnabled":"x","chimeOnOpen":"x","showNameAndTime":3,"eventRules":{"kind":"ring"})"));
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->entryId.isNull());
    EXPECT_TRUE(lenient->soundEnabled);
    EXPECT_FALSE(lenient->positionOverride || lenient->savedZoom || lenient->hotkey || lenient->crop ||
                 lenient->protectCameraId);
    EXPECT_TRUE(lenient->actions.isEmpty());
    EXPECT_TRUE(lenient->webhookTriggerEnabled);
    EXPECT_FALSE(lenient->chimeOnOpen);
    EXPECT_TRUE(lenient->showNameAndTime);
    EXPECT_TRUE(lenient->eventRules.isEmpty());

    // A list of rules keeps the good ones.
    const auto rules =
        decode(entryWith(R"("eventRules":[{"kind":"ring"},{"id":"x"},5,{"kind":"person","delaySeconds":9}])"));
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->eventRules.size(), 2);
    EXPECT_EQ(rules->eventRules[1].kind(), "person");
    EXPECT_EQ(rules->eventRules[1].delaySeconds(), 9);
}

TEST(WebhookMapping, TriggerKinds)
{
    const TriggerKindSet fallback{TriggerKind::ring, TriggerKind::person};
    const std::pair<const char*, TriggerKindSet> cases[] = {
        {R"("triggers":["person","unicorn"])", fallback},
        {R"("triggers":["person",3])", fallback},
        {R"("triggers":["person"])", {TriggerKind::person}},
        {R"("triggers":["vehicleLine","motion","vehicleLine"])", {TriggerKind::vehicleLine, TriggerKind::motion}},
        {R"("triggers":[])", {}},
        {R"("triggers":"person")", fallback},
        {R"("triggers":null)", fallback},
    };
    for (const auto& [extra, expected] : cases) {
        const auto entry = decode(entryWith(extra));
        ASSERT_TRUE(entry) << extra;
        EXPECT_EQ(entry->triggers, expected) << extra;
    }

    // Written in declaration order whatever the set's order.
    WebhookMapping entry;
    entry.triggers = {TriggerKind::animalLine, TriggerKind::motion, TriggerKind::ring, TriggerKind::babyCry};
    EXPECT_TRUE(entry.toJson()->contains(R"("triggers":["ring","motion","babyCry","animalLine"])"));
}

TEST(WebhookMapping, PositionsReadOldAndNewTexts)
{
    const std::pair<const char*, std::optional<PopupPosition>> cases[] = {
        {R"("positionOverride":"bottomLeft")", PopupPosition::left},
        {R"("positionOverride":"middleLeft")", PopupPosition::left},
        {R"("positionOverride":"topLeft")", PopupPosition::left},
        {R"("positionOverride":"left")", PopupPosition::left},
        {R"("positionOverride":"Left")", PopupPosition::right},
        {R"("positionOverride":"right")", PopupPosition::right},
        {R"("positionOverride":"topRight")", PopupPosition::right},
        {R"("positionOverride":"")", PopupPosition::right},
        {R"("positionOverride":5)", PopupPosition::right},
        {R"("positionOverride":{})", PopupPosition::right},
        {R"("positionOverride":null)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [extra, expected] : cases) {
        const auto entry = decode(entryWith(extra));
        ASSERT_TRUE(entry) << extra;
        EXPECT_EQ(entry->positionOverride, expected) << extra;
    }
    WebhookMapping entry;
    entry.positionOverride = PopupPosition::left;
    EXPECT_TRUE(entry.toJson()->contains(R"("positionOverride":"topLeft")"));
    entry.positionOverride = PopupPosition::right;
    EXPECT_TRUE(entry.toJson()->contains(R"("positionOverride":"topRight")"));
    entry.positionOverride.reset();
    EXPECT_FALSE(entry.toJson()->contains("positionOverride"));
}

TEST(WebhookMapping, ButtonTokensReachOnlyExports)
{
    WebhookMapping entry = fullEntry();
    CameraAction noToken;
    noToken.title = "Ohne";
    entry.actions.append(noToken);

    const QByteArray saved = *entry.toJson();
    EXPECT_FALSE(saved.contains("bearerToken"));
    const QByteArray exported = *entry.toJson(true);
    EXPECT_EQ(exported.count("bearerToken"), 1);
    EXPECT_TRUE(exported.contains(R"("soundId":"16FD2706-8BAF-433B-82EB-8C7FADA847DA","bearerToken":"tok"})"));

    // Stored entries that still carry tokens keep them.
    const auto read = decode(exported);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->actions[0].bearerToken, "tok");
    EXPECT_EQ(read->actions[1].bearerToken, "");
}

TEST(WebhookMapping, NonFiniteSizesAreNeverWritten)
{
    WebhookMapping entry;
    entry.width = std::nan("");
    EXPECT_FALSE(entry.toJson());
    entry.width = 480;
    entry.savedZoom = SavedCameraZoom{INFINITY, 0, 0};
    EXPECT_FALSE(entry.toJson());
}

TEST(WebhookMapping, EqualityIsFieldByField)
{
    const WebhookMapping a = fullEntry();
    WebhookMapping b = fullEntry();
    EXPECT_EQ(a, b);
    b.streamQuality = StreamQuality::high;
    EXPECT_NE(a, b);
    b = fullEntry();
    b.actions[0].bearerToken = "other";
    EXPECT_NE(a, b);
    b = fullEntry();
    b.width = std::nan("");
    EXPECT_NE(b, b);
}

TEST(CameraAction, DecodesEveryFieldOnItsOwn)
{
    const auto defaults = CameraAction::fromJson(*JsonRead::parse("{}"));
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->id.isNull());
    EXPECT_EQ(defaults->title, "");
    EXPECT_EQ(defaults->url, "");
    EXPECT_EQ(defaults->method, CameraAction::Method::post);
    EXPECT_EQ(defaults->bearerToken, "");
    EXPECT_EQ(defaults->icon, ActionIcon::bolt);
    EXPECT_FALSE(defaults->confirmBeforeRun);
    EXPECT_FALSE(defaults->soundId);

    const auto odd = CameraAction::fromJson(*JsonRead::parse(
        R"({"id":"x","title":"T","url":5,"method":"get","icon":"lamp","confirmBeforeRun":"yes","soundId":"nope"})"));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->id.isNull());
    EXPECT_EQ(odd->title, "T");
    EXPECT_EQ(odd->url, "");
    EXPECT_EQ(odd->method, CameraAction::Method::post);
    EXPECT_EQ(odd->icon, ActionIcon::bolt);
    EXPECT_FALSE(odd->confirmBeforeRun);
    EXPECT_FALSE(odd->soundId);

    const auto house = CameraAction::fromJson(*JsonRead::parse(R"({"method":"GET","icon":"house"})"));
    EXPECT_EQ(house->method, CameraAction::Method::get);
    EXPECT_EQ(house->icon, ActionIcon::house);
    EXPECT_FALSE(CameraAction::fromJson(*JsonRead::parse("[]")));
}

TEST(CameraAction, RequestUrl)
{
    const std::pair<const char*, std::optional<QUrl>> cases[] = {
        {" \n HTTPS://Example.com/Tor/Auf?x=1 \n", QUrl("HTTPS://Example.com/Tor/Auf?x=1")},
        {"http://192.168.1.5:8123/api/webhook/abc", QUrl("http://192.168.1.5:8123/api/webhook/abc")},
        {"ftp://example.com/x", std::nullopt},
        {"http://", std::nullopt},
        {"http:///path", std::nullopt},
        {"example.com/x", std::nullopt},
        {"http://exa mple.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        CameraAction action;
        action.url = url;
        EXPECT_EQ(action.requestURL(), expected) << url;
    }
    CameraAction action;
    action.url = " HTTPS://Example.com/Tor/Auf ";
    EXPECT_EQ(action.requestURL()->path(), "/Tor/Auf");
}

TEST(CameraAction, IsConfigured)
{
    struct Case {
        const char* title;
        const char* url;
        bool sound;
        bool expected;
    };
    const Case cases[] = {
        {"Licht", "", true, true},           {"Licht", "  ", false, false},
        {"  ", "http://h/x", true, false},   {"Licht", "http://h/x", false, true},
        {"Licht", "ftp://h/x", true, false},
    };
    for (const Case& c : cases) {
        CameraAction action;
        action.title = c.title;
        action.url = c.url;
        if (c.sound)
            action.soundId = soundId;
        EXPECT_EQ(action.isConfigured(), c.expected) << c.title << " / " << c.url;
    }
}

TEST(CameraModels, EnumerationsAndTheirRawValues)
{
    EXPECT_EQ(PopupPositions::allCases, (std::array{PopupPosition::left, PopupPosition::right}));
    EXPECT_EQ(PopupPositions::rawValue(PopupPosition::left), "left");
    EXPECT_EQ(PopupPositions::fromRawValue(u"right"), PopupPosition::right);
    EXPECT_FALSE(PopupPositions::fromRawValue(u"topRight"));

    EXPECT_EQ(ScreenTargets::allCases, (std::array{ScreenTarget::main, ScreenTarget::mouse}));
    EXPECT_EQ(ScreenTargets::id(ScreenTarget::mouse), "mouse");
    EXPECT_EQ(ScreenTargets::fromJson(QJsonValue("main")), ScreenTarget::main);
    EXPECT_FALSE(ScreenTargets::fromJson(QJsonValue("MAIN")));
    EXPECT_FALSE(ScreenTargets::fromJson(QJsonValue(1)));

    EXPECT_EQ(ActionIcons::allCases,
              (std::array{ActionIcon::door, ActionIcon::bulb, ActionIcon::house, ActionIcon::bolt}));
    for (const ActionIcon icon : ActionIcons::allCases) {
        EXPECT_EQ(ActionIcons::fromRawValue(ActionIcons::rawValue(icon)), icon);
    }
    EXPECT_EQ(CameraAction::Methods::allCases, (std::array{CameraAction::Method::get, CameraAction::Method::post}));
    EXPECT_EQ(CameraAction::Methods::rawValue(CameraAction::Method::get), "GET");

    // Hashes follow the raw text.
    EXPECT_EQ(qHash(ActionIcon::door, 7), qHash(QStringLiteral("door"), 7));
    EXPECT_EQ(qHash(ScreenTarget::main, 7), qHash(QStringLiteral("main"), 7));
    EXPECT_EQ(qHash(PopupPosition::right, 7), qHash(QStringLiteral("right"), 7));
    EXPECT_EQ(qHash(CameraAction::Method::post, 7), qHash(QStringLiteral("POST"), 7));
}

TEST(CameraModels, ZoomAndCropNeedAllTheirKeys)
{
    EXPECT_EQ(SavedCameraZoom::fromJson(*JsonRead::parse(R"({"scale":1.5,"panOffsetX":-3,"panOffsetY":4.25})")),
              (SavedCameraZoom{1.5, -3, 4.25}));
    EXPECT_FALSE(SavedCameraZoom::fromJson(*JsonRead::parse(R"({"scale":1.5,"panOffsetX":-3})")));
    EXPECT_FALSE(SavedCameraZoom::fromJson(*JsonRead::parse(R"({"scale":"2","panOffsetX":0,"panOffsetY":0})")));

    const char* crop = R"({"x":0,"y":0.25,"width":1,"height":0.5,"originalWidth":480,"originalHeight":270})";
    EXPECT_EQ(CameraCrop::fromJson(*JsonRead::parse(crop)), (CameraCrop{0, 0.25, 1, 0.5, 480, 270}));
    EXPECT_FALSE(CameraCrop::fromJson(*JsonRead::parse(R"({"x":0,"y":0,"width":1,"height":1,"originalWidth":480})")));
}

TEST(TriggerEvent, FixedFactsAndLaterAddressing)
{
    TriggerEvent relay("wh-1", QStringLiteral("data:image/jpeg;base64,AA=="), QStringLiteral("Klingel"),
                       Date::fromSecondsSinceReference(700000000.5));
    EXPECT_EQ(relay.webhookId(), "wh-1");
    EXPECT_FALSE(relay.mappingId());
    EXPECT_TRUE(relay.kinds().isEmpty());

    TriggerEvent same = relay;
    EXPECT_EQ(same, relay);
    same.setMappingId(entryId);
    same.setKinds({TriggerKind::person});
    EXPECT_NE(same, relay);
    EXPECT_EQ(same.mappingId(), entryId);
    EXPECT_EQ(same.timestamp(), relay.timestamp());
}
