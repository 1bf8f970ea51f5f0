// The road from an event to a popup, on the real application: events of the
// console's event stream and triggers of the relay open popups with live
// video; a further event of the same camera keeps its popup instead of
// opening another.

#include "CameraEntry.h"
#include "RoadSandbox.h"
#include "Support/RelayTestServer.h"
#include "VideoProbe.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString& relayToken = RoadSandbox::relayToken;
const QString& apiKey = RoadSandbox::apiKey;

class PopupRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        QString error;
        ASSERT_TRUE(sandbox.start(
            {.cameras = {RoadSandbox::garden, RoadSandbox::yard}, .liveStream = true, .relay = true}, &error))
            << error.toStdString();
    }

    WebhookMapping consoleEntry(const QString& cameraId, const QString& label)
    {
        return CameraEntry::forCamera(cameraId, label, {TriggerKind::motion, TriggerKind::person});
    }

    // Console address, key and pin, every camera entry given, all popups
    // side by side.
    void seedAndLaunch(const QList<WebhookMapping>& entries, bool withRelay, const QJsonObject& more = {})
    {
        QJsonArray mappings;
        for (const WebhookMapping& entry : entries)
            mappings.append(CameraEntry::stored(entry));
        QJsonObject configuration = sandbox.configured(mappings, {{QStringLiteral("showAllActiveCameras"), true}});
        for (auto field = more.begin(); field != more.end(); ++field)
            configuration.insert(field.key(), field.value());
        QString error;
        if (withRelay) {
            ASSERT_TRUE(sandbox.addRelay(&configuration, &error)) << error.toStdString();
        }
        ASSERT_TRUE(sandbox.seedAndLaunch(configuration, &error)) << error.toStdString();
    }

    // Waits until exactly `count` popups are on screen and each shows
    // moving colour bars; saves a screenshot of each.
    void expectPopupsWithLiveVideo(int count, const QString& screenshotName)
    {
        QList<ScreenWindow> panels;
        ASSERT_TRUE(session.waitFor([&] {
            panels = session.display().mappedPanels();
            return panels.size() >= count;
        })) << "popups on screen: "
            << panels.size() << session.diagnostics().toStdString();
        ASSERT_EQ(panels.size(), count) << session.diagnostics().toStdString();
        for (const ScreenWindow& panel : panels) {
            QImage before;
            QImage now;
            const bool live = session.waitFor(
                [&] {
                    before = now;
                    now = session.grab(panel);
                    return VideoProbe::showsColourBars(now) && VideoProbe::differs(before, now);
                },
                45000);
            AppSession::saveScreenshot(now, QStringLiteral("%1-%2").arg(screenshotName).arg(panel.id, 0, 16));
            ASSERT_TRUE(live) << "popup 0x" << std::hex << panel.id << " shows no moving video"
                              << session.diagnostics().toStdString();
        }
    }

    bool eventStreamOpen() { return sandbox.eventStreamOpen(); }
    RelayTestServer& relay() { return sandbox.relay(); }

    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
};

TEST_F(PopupRoadTest, ConsoleEventOpensOnePopupWithLiveVideoAndALaterEventOfTheCameraKeepsIt)
{
    const WebhookMapping garden = consoleEntry(QStringLiteral("cam-garden"), QStringLiteral("Garten"));
    const WebhookMapping yard = consoleEntry(QStringLiteral("cam-yard"), QStringLiteral("Hof"));
    ASSERT_NO_FATAL_FAILURE(seedAndLaunch({garden, yard}, false));
    ASSERT_TRUE(eventStreamOpen()) << session.diagnostics().toStdString();
    EXPECT_TRUE(session.display().mappedPanels().isEmpty()) << "no popup before an event";

    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    ASSERT_NO_FATAL_FAILURE(expectPopupsWithLiveVideo(1, QStringLiteral("popup-road-first-event")));
    const quint32 gardenPopup = session.display().mappedPanels().constFirst().id;

    // A second event of the same camera; then one of another camera, whose
    // popup shows that the application has handled the one before.
    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("smartDetectZone"), {QStringLiteral("person")});
    console.sendEvent(QStringLiteral("cam-yard"), QStringLiteral("motion"));
    ASSERT_NO_FATAL_FAILURE(expectPopupsWithLiveVideo(2, QStringLiteral("popup-road-second-camera")));
    const QList<ScreenWindow> panels = session.display().mappedPanels();
    EXPECT_FALSE(session.app().log().contains(apiKey)) << "the API key appeared in the log";
    EXPECT_FALSE(session.display().mappedWindow(QStringLiteral("Was ist neu – Nevrel")))
        << "the seeded session has started this version before";
    EXPECT_EQ(
        std::count_if(panels.begin(), panels.end(), [&](const ScreenWindow& panel) { return panel.id == gardenPopup; }),
        1)
        << "the garden's popup stayed open and no second one came for it";
}

TEST_F(PopupRoadTest, RelayTriggerOpensAPopupWithLiveVideo)
{
    WebhookMapping door = consoleEntry(QStringLiteral("cam-garden"), QStringLiteral("Tuer"));
    door.webhookId = QStringLiteral("haustuer");
    door.webhookTriggerEnabled = true;
    ASSERT_NO_FATAL_FAILURE(seedAndLaunch({door}, true));
    ASSERT_TRUE(session.waitFor([&] { return relay().connectionCount() >= 1; }))
        << "the application did not connect to the relay" << session.diagnostics().toStdString();
    const int connection = relay().connectionCount() - 1;
    EXPECT_EQ(relay().connection(connection).header("Authorization"), "Bearer " + relayToken.toUtf8());
    relay().ping(connection);
    ASSERT_TRUE(session.waitFor([&] { return !relay().connection(connection).received.isEmpty(); }))
        << "no answer to the relay's ping" << session.diagnostics().toStdString();

    relay().sendText(connection, QStringLiteral(R"({"type":"trigger","webhookId":"haustuer","alarmName":"Klingel"})"));
    ASSERT_NO_FATAL_FAILURE(expectPopupsWithLiveVideo(1, QStringLiteral("popup-road-relay")));
    const QString log = session.app().log();
    EXPECT_FALSE(log.contains(relayToken) || log.contains(apiKey)) << "a secret appeared in the log";
}

// Full popups, a pointer that rests where the first popup after the start
// will open, with and without a window manager.
class FirstPopupRoadTest
    : public PopupRoadTest
    , public ::testing::WithParamInterface<bool> { };

TEST_P(FirstPopupRoadTest, TheFirstPopupAfterAStartIsHeldByAPointerRestingWhereItOpens)
{
    if (GetParam()) {
        QString error;
        ASSERT_TRUE(session.startWindowManager(&error)) << error.toStdString();
    }
    constexpr double autoCloseSeconds = 3;
    const WebhookMapping garden = consoleEntry(QStringLiteral("cam-garden"), QStringLiteral("Garten"));
    ASSERT_NO_FATAL_FAILURE(seedAndLaunch({garden}, false,
                                          {{QStringLiteral("popupLayoutMode"), QStringLiteral("full")},
                                           {QStringLiteral("autoCloseTimeout"), autoCloseSeconds}}));
    ASSERT_TRUE(eventStreamOpen()) << session.diagnostics().toStdString();

    // The first full popup opens at the top right of the 1920×1080 screen,
    // 16 points from its edges; the pointer rests inside that corner.
    const QPoint resting(1920 - 16 - 60, 16 + 60);
    ASSERT_TRUE(session.display().moveTo(resting));
    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    const std::optional<ScreenWindow> popup = sandbox.waitForOnePopup();
    ASSERT_TRUE(popup) << "no popup came" << session.diagnostics().toStdString();
    ASSERT_TRUE(popup->frame.contains(resting)) << "the popup opened elsewhere" << session.diagnostics().toStdString();
    const auto popupShown = [&] {
        const QList<ScreenWindow> panels = session.display().mappedPanels();
        return std::any_of(panels.begin(), panels.end(),
                           [&](const ScreenWindow& panel) { return panel.id == popup->id; });
    };

    // Its time runs out (and a good deal more) under the resting pointer: it stays.
    AppSession::waitFor([&] { return !popupShown(); }, int(autoCloseSeconds * 1000) + 3000);
    EXPECT_TRUE(popupShown()) << "the first popup after the start closed under the resting pointer"
                              << session.diagnostics().toStdString();

    // The pointer goes: the popup's time, long run out, closes it.
    ASSERT_TRUE(session.display().moveTo(QPoint(300, 700), 4));
    EXPECT_TRUE(session.waitFor([&] { return !popupShown(); }, 10000))
        << "the popup stayed after the pointer left it" << session.diagnostics().toStdString();
    EXPECT_TRUE(session.app().isRunning());
}

INSTANTIATE_TEST_SUITE_P(Desktops, FirstPopupRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("UnderAWindowManager") : std::string("OnABareXServer");
                         });

} // namespace
