/*
 * Follows a camera picture all the way to the sidebar: a local test server answers with the camera
 * list and a snapshot, a ProtectSession fetches them, and the tab's snapshot service passes the
 * image on to the row's thumbnail. The order matters. Routes, host, key and fingerprint are set
 * before reconnect(), and the camera list has arrived before a tab is shown. Answers come through
 * the event loop, so each step waits for its result.
 */
#include "CamerasTabHarness.h"
#include "ConsoleTestServer.h"
#include "Support/FakeConnectionRouter.h"
#include "TestEventLoop.h"
#include "WidgetTestApp.h"

#include "Services/Console/ProtectSession.h"
#include "Views/Settings/Cameras/CameraSidebarRow.h"
#include "Views/Settings/Cameras/CameraThumbnail.h"
#include "Views/Settings/Cameras/CamerasTab.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

const QByteArray api = "/proxy/protect/integration";

// One flat colour survives JPEG compression and scaling almost unchanged, so a single pixel is
// enough to recognise the picture later.
QByteArray jpeg(const QColor& colour)
{
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// The sidebar of the cameras page over a console on the loopback address,
// its pictures fetched through the console session as in the application.
TEST(CameraSidebarPictureTest, RowsShowTheCamerasPictureFromTheConsole)
{
    ensureWidgetApplication();
    ConsoleTestServer console;
    ASSERT_TRUE(console.listen());
    console.route("GET", api + "/v1/cameras", TestResponse::json(R"([{"id":"abc","name":"Tür"}])"));
    console.route("GET", api + "/v1/cameras/abc/snapshot", TestResponse::json(jpeg(QColor(200, 30, 30)), 200));

    CamerasTabHarness h;
    h.settings->setProtectHost(console.address());
    ASSERT_TRUE(h.settings->setProtectAPIKey(QStringLiteral("console-api-key")));
    h.settings->setProtectCertificateFingerprint(console.fingerprint());
    FakeConnectionRouter router;
    ProtectSession session(ProtectSession::Environment{*h.settings, router, {}});
    session.reconnect();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !session.cameras().isEmpty(); }));
    // Nothing fetched the picture yet.
    const int before = static_cast<int>(console.requestsTo(api + "/v1/cameras/abc/snapshot").size());

    h.addEntry([](WebhookMapping& entry) {
        entry.label = QStringLiteral("Tür");
        entry.protectCameraId = QStringLiteral("abc");
    });
    h.addEntry([](WebhookMapping& entry) { entry.label = QStringLiteral("Nur Webhook"); });
    CamerasTab::Environment environment = h.tabEnvironment();
    // The session is captured by reference and must outlive both tabs. It is declared before them
    // and so is destroyed after them.
    environment.services.snapshot = [&session](const QString& cameraId, QObject* context,
                                               std::function<void(std::optional<QImage>)> done) {
        session.snapshot(cameraId, 60, context, std::move(done));
    };
    CamerasTab tab(environment, h.menus, &h.alerts);
    tab.resize(760, 500);
    tab.show();

    ASSERT_EQ(tab.rows().size(), 2);
    CameraThumbnail* picture = tab.rows()[0]->thumbnail();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !picture->picture().isNull(); }));
    const QImage shown = picture->grab().toImage();
    // The source colour is 200, 30, 30. The limits of 150 and 80 leave room for compression and
    // scaling.
    const QColor centre = shown.pixelColor(shown.rect().center());
    EXPECT_GT(centre.red(), 150) << "the snapshot, not the stripes";
    EXPECT_LT(centre.green(), 80);
    EXPECT_TRUE(tab.rows()[1]->thumbnail()->picture().isNull()) << "a webhook camera has no picture";

    // A second page within the minute reuses the picture.
    CamerasTab again(environment, h.menus, &h.alerts);
    again.show();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !again.rows()[0]->thumbnail()->picture().isNull(); }));
    // Two pages may cost one request between them, counted from before the first page was built.
    EXPECT_LE(console.requestsTo(api + "/v1/cameras/abc/snapshot").size(), before + 1);
}

} // namespace
