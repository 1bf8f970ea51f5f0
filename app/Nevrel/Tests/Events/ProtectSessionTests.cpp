#include "Services/Console/ProtectSession.h"

#include "DurududOzo/ProtectClient.h"

#include "ConsoleTestServer.h"
#include "FakeClock.h"
#include "SessionTestKit.h"
#include "Support/FakeConnectionRouter.h"
#include "TestEventLoop.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QByteArray api = "/proxy/protect/integration";
const QString apiKey = QStringLiteral("console-api-key");

QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

class ProtectSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(console.listen());
        console.route("GET", api + "/v1/cameras",
                      TestResponse::json(R"([{"id":"abc","name":"Tür"},{"id":"def","name":"Hof"}])"));
    }

    // A console with an address, a key and its confirmed certificate.
    void configure(const std::optional<QString>& host = std::nullopt)
    {
        world.settings->setProtectHost(host.value_or(console.address()));
        ASSERT_TRUE(world.settings->setProtectAPIKey(apiKey));
        world.settings->setProtectCertificateFingerprint(console.fingerprint());
    }

    void reconnectAndLoad()
    {
        session->reconnect();
        ASSERT_TRUE(session->client());
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !session->cameras().isEmpty(); }));
    }

    std::optional<QString> streamURL(const WebhookMapping& mapping)
    {
        std::optional<std::optional<QString>> result;
        session->streamURL(mapping, &context, [&](std::optional<QString> url) { result = url; });
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    std::optional<QImage> snapshot(const QString& cameraId, double maxAge)
    {
        std::optional<std::optional<QImage>> result;
        session->snapshot(cameraId, maxAge, &context, [&](std::optional<QImage> image) { result = image; });
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    int requestsTo(const QByteArray& path) const { return console.requestsTo(api + path).size(); }

    ConsoleTestServer console;
    EventsWorld world;
    FakeConnectionRouter router;
    FakeClock clock;
    QObject context;
    std::unique_ptr<ProtectSession> session =
        std::make_unique<ProtectSession>(ProtectSession::Environment{*world.settings, router, clock.function()});
};

TEST_F(ProtectSessionTest, ReconnectRefusesWithoutAConfirmedCertificateOrAForward)
{
    struct Case {
        const char* name;
        std::function<void(SettingsStore&, FakeConnectionRouter&)> arrange;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"no API key", [](SettingsStore& settings, FakeConnectionRouter&) { settings.setProtectAPIKey(QString()); },
         std::nullopt},
        {"no fingerprint",
         [](SettingsStore& settings, FakeConnectionRouter&) {
             settings.setProtectCertificateFingerprint(std::nullopt);
         },
         ProtectSession::certificateUnconfirmedText},
        {"empty fingerprint",
         [](SettingsStore& settings, FakeConnectionRouter&) { settings.setProtectCertificateFingerprint(QString()); },
         ProtectSession::certificateUnconfirmedText},
        {"no fingerprint on the tunnel route",
         [](SettingsStore& settings, FakeConnectionRouter& router_) {
             settings.setProtectCertificateFingerprint(std::nullopt);
             router_.switchRoute(ProtectRoute::tunnel);
             router_.apiHostAnswer = [](const QString&) { return QStringLiteral("127.0.0.1:1"); };
         },
         ProtectSession::certificateUnconfirmedText},
        {"no forward to the console",
         [](SettingsStore&, FakeConnectionRouter& router_) {
             router_.switchRoute(ProtectRoute::tunnel);
             router_.apiHostAnswer = [](const QString&) { return std::optional<QString>(); };
         },
         ProtectSession::tunnelUnreachableText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure();
        router.switchRoute(ProtectRoute::direct);
        router.apiHostAnswer = nullptr;
        reconnectAndLoad();

        c.arrange(*world.settings, router);
        int clientChanges = 0;
        QObject::connect(session.get(), &ProtectSession::clientChanged, &context, [&] { ++clientChanges; });
        const qsizetype before = console.requests().size();
        session->reconnect();
        TestEventLoop::spin(50);

        EXPECT_EQ(session->client(), nullptr);
        EXPECT_TRUE(session->cameras().isEmpty());
        EXPECT_EQ(session->lastError(), c.error);
        EXPECT_EQ(clientChanges, 1);
        QObject::disconnect(session.get(), &ProtectSession::clientChanged, &context, nullptr);
        EXPECT_EQ(console.requests().size(), before) << "nothing may reach the console";
    }
    EXPECT_EQ(
        ProtectSession::certificateUnconfirmedText,
        QStringLiteral("Bestätige das Zertifikat deiner Konsole: Einstellungen › Allgemein › Konsole › Ändern …"));
}

TEST_F(ProtectSessionTest, ClientGoesToTheRoutersApiHostWithTheKeyAndLoadsTheCameras)
{
    configure(QStringLiteral("konsole.example"));
    router.apiHostAnswer = [this](const QString&) { return console.address(); };

    reconnectAndLoad();

    EXPECT_EQ(router.apiHostLookups, QStringList({QStringLiteral("konsole.example")}));
    ASSERT_EQ(session->cameras().size(), 2);
    EXPECT_EQ(session->cameras()[0].name, QStringLiteral("Tür"));
    EXPECT_EQ(session->lastError(), std::nullopt);
    EXPECT_EQ(console.requestsTo(api + "/v1/cameras").value(0).header("X-API-KEY"), apiKey.toUtf8());
}

TEST_F(ProtectSessionTest, RefreshErrorKeepsTheCameraListAndShowsTheText)
{
    configure();
    reconnectAndLoad();

    console.route("GET", api + "/v1/cameras", TestResponse::empty(401));
    session->refreshCameras();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return session->lastError().has_value(); }));

    EXPECT_EQ(session->cameras().size(), 2);
    EXPECT_EQ(session->lastError(), ProtectError::unauthorized().errorDescription());
}

TEST_F(ProtectSessionTest, AnswersOfAReplacedClientAreDroppedAndTheClientEnds)
{
    configure();
    reconnectAndLoad();
    QPointer<ProtectClient> first = session->client();

    console.route("GET", api + "/v1/cameras", TestResponse::never());
    session->refreshCameras();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return requestsTo("/v1/cameras") == 2; }));

    world.settings->setProtectCertificateFingerprint(std::nullopt);
    session->reconnect();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return first.isNull(); }))
        << "the old client ends once its last answer is back";
    EXPECT_EQ(session->lastError(), ProtectSession::certificateUnconfirmedText)
        << "the old client's failure must not overwrite the refusal";
}

TEST_F(ProtectSessionTest, StreamAddressesComeFromTheEntryOrTheConsoleWithACachePerQuality)
{
    console.route(
        "GET", api + "/v1/cameras/abc/rtsps-stream",
        TestResponse::json(R"({"high":"rtsps://10.0.0.1:7441/h?enableSrtp","low":"rtsps://10.0.0.1:7441/l"})"));

    WebhookMapping own;
    own.rtspsURL = QStringLiteral("  rtsps://10.0.0.9:7441/own?enableSrtp \n");
    EXPECT_EQ(streamURL(own), QStringLiteral("rtsp://10.0.0.9:7447/own")) << "needs no console";

    WebhookMapping high = consoleEntry(QStringLiteral("abc"), QStringLiteral("Tür"), {});
    high.streamQuality = StreamQuality::high;
    WebhookMapping low = high;
    low.streamQuality = StreamQuality::low;
    EXPECT_EQ(streamURL(high), std::nullopt) << "no client yet";

    configure();
    reconnectAndLoad();
    EXPECT_EQ(streamURL(high), QStringLiteral("rtsp://10.0.0.1:7447/h"));
    EXPECT_EQ(streamURL(low), QStringLiteral("rtsp://10.0.0.1:7447/l"));
    EXPECT_EQ(streamURL(high), QStringLiteral("rtsp://10.0.0.1:7447/h"));
    EXPECT_EQ(requestsTo("/v1/cameras/abc/rtsps-stream"), 2) << "abc#high and abc#low, then the cache";

    session->reconnect();
    EXPECT_EQ(streamURL(high), QStringLiteral("rtsp://10.0.0.1:7447/h"));
    EXPECT_EQ(requestsTo("/v1/cameras/abc/rtsps-stream"), 3) << "a reconnect empties the cache";

    console.route("GET", api + "/v1/cameras/abc/rtsps-stream", TestResponse::empty(403));
    EXPECT_EQ(streamURL(low), std::nullopt);
    EXPECT_EQ(session->lastError(), ProtectError::unauthorized().errorDescription());
}

TEST_F(ProtectSessionTest, SnapshotsAreCachedByAgeAndTeachTheAspectRatio)
{
    console.route("GET", api + "/v1/cameras/abc/snapshot", TestResponse::json(jpeg(320, 180), 200));
    console.route("GET", api + "/v1/cameras/bad/snapshot", TestResponse::json("not a picture", 200));
    console.route("GET", api + "/v1/cameras/gone/snapshot", TestResponse::empty(404));
    EXPECT_EQ(snapshot(QStringLiteral("abc"), 60), std::nullopt) << "no client";

    configure();
    reconnectAndLoad();
    const std::optional<QImage> first = snapshot(QStringLiteral("abc"), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(320, 180));
    EXPECT_DOUBLE_EQ(session->aspectRatios().value(QStringLiteral("abc")), 320.0 / 180.0);

    clock.advance(59);
    EXPECT_TRUE(snapshot(QStringLiteral("abc"), 60));
    EXPECT_EQ(requestsTo("/v1/cameras/abc/snapshot"), 1) << "younger than 60 s comes from the cache";
    EXPECT_TRUE(snapshot(QStringLiteral("abc"), 0));
    EXPECT_EQ(requestsTo("/v1/cameras/abc/snapshot"), 2) << "0 always fetches";

    EXPECT_EQ(snapshot(QStringLiteral("bad"), 0), std::nullopt);
    EXPECT_EQ(snapshot(QStringLiteral("gone"), 0), std::nullopt);
    EXPECT_EQ(session->lastError(), std::nullopt) << "failed snapshots are silent";

    session->reconnect();
    EXPECT_TRUE(session->aspectRatios().contains(QStringLiteral("abc"))) << "ratios survive a reconnect";
    EXPECT_TRUE(snapshot(QStringLiteral("abc"), 60));
    EXPECT_EQ(requestsTo("/v1/cameras/abc/snapshot"), 3) << "but the snapshot cache does not";
}

TEST_F(ProtectSessionTest, ASnapshotLargerThanAnyCameraPictureIsNotDecoded)
{
    // 36 million pixels: more than an 8K picture, less than what the image
    // reader refuses by itself.
    const QByteArray huge = jpeg(6000, 6000);
    console.route("GET", api + "/v1/cameras/huge/snapshot", TestResponse::json(huge, 200));
    console.route("GET", api + "/v1/cameras/big/snapshot", TestResponse::json(jpeg(3840, 2160), 200));
    configure();
    reconnectAndLoad();
    EXPECT_EQ(snapshot(QStringLiteral("huge"), 0), std::nullopt);
    const std::optional<QImage> camera = snapshot(QStringLiteral("big"), 0);
    ASSERT_TRUE(camera) << "a 4K camera picture is still decoded";
    EXPECT_EQ(camera->size(), QSize(3840, 2160));
}

TEST_F(ProtectSessionTest, CameraRefreshPrefetchesTheMissingAspectRatiosOnce)
{
    console.route("GET", api + "/v1/cameras/abc/snapshot", TestResponse::json(jpeg(160, 120), 200));
    console.route("GET", api + "/v1/cameras/def/snapshot", TestResponse::json(jpeg(200, 100), 200));
    world.settings->setMappings({consoleEntry(QStringLiteral("abc"), QStringLiteral("A"), {}),
                                 consoleEntry(QStringLiteral("abc"), QStringLiteral("A2"), {}),
                                 consoleEntry(QStringLiteral("def"), QStringLiteral("D"), {}), WebhookMapping()});
    configure();
    reconnectAndLoad();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return session->aspectRatios().size() == 2; }));
    EXPECT_DOUBLE_EQ(session->aspectRatios().value(QStringLiteral("abc")), 160.0 / 120.0);
    EXPECT_DOUBLE_EQ(session->aspectRatios().value(QStringLiteral("def")), 2.0);

    session->refreshCameras();
    TestEventLoop::spin(100);
    EXPECT_EQ(requestsTo("/v1/cameras/abc/snapshot"), 1);
    EXPECT_EQ(requestsTo("/v1/cameras/def/snapshot"), 1);
}

} // namespace
