// The status panel of the real application on a desktop without a tray, as
// a person meets it: it comes at the start wherever the pointer rests,
// stays clear of the popups, stays whole on the screen when a later start
// opens it again, and each entry at its foot answers the pointer.

#include "CameraEntry.h"
#include "RoadSandbox.h"
#include "StatusPanelProbe.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QRect screenFrame(0, 0, 1920, 1080);
// The first full popup opens at the top right of the screen, 16 points
// from its edges.
const QPoint whereThePopupOpens(1920 - 16 - 60, 16 + 60);

class StatusPanelRoadTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        QString error;
        ASSERT_TRUE(
            sandbox.start({.cameras = {RoadSandbox::garden}, .liveStream = true, .windowManager = GetParam()}, &error))
            << error.toStdString();
        const WebhookMapping garden = CameraEntry::forCamera(QStringLiteral("cam-garden"), QStringLiteral("Garten"),
                                                             {TriggerKind::motion, TriggerKind::person});
        // Full popups that stay until closed by hand.
        const QJsonObject configuration = sandbox.configured(
            QJsonArray{CameraEntry::stored(garden)},
            {{QStringLiteral("popupLayoutMode"), QStringLiteral("full")}, {QStringLiteral("autoCloseTimeout"), 0}});
        ASSERT_TRUE(session.seed(configuration, &error)) << error.toStdString();
    }

    // The display exists once the session is prepared.
    StatusPanelProbe probe() { return StatusPanelProbe(session.display()); }

    std::optional<ScreenWindow> waitForPanel()
    {
        std::optional<ScreenWindow> panel;
        session.waitFor([&] {
            panel = probe().panel();
            return panel.has_value();
        });
        return panel;
    }

    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
};

TEST_P(StatusPanelRoadTest, ThePanelStaysClearOfThePopupsAndWholeOnTheScreen)
{
    // The pointer rests where the first popup will open when the program
    // starts: the panel of the start does not stand there.
    ASSERT_TRUE(session.display().moveTo(whereThePopupOpens));
    QString error;
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();
    ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();
    const std::optional<ScreenWindow> startPanel = waitForPanel();
    ASSERT_TRUE(startPanel) << "no status panel at a start without tray" << session.diagnostics().toStdString();

    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    const std::optional<ScreenWindow> popup = sandbox.waitForOnePopup();
    ASSERT_TRUE(popup) << "no popup came" << session.diagnostics().toStdString();
    AppSession::saveScreenshot(session.display().grab(screenFrame), QStringLiteral("status-panel-road-start"));
    EXPECT_FALSE(startPanel->frame.intersects(popup->frame))
        << "the panel covers the popup" << session.diagnostics().toStdString();
    EXPECT_TRUE(screenFrame.contains(startPanel->frame)) << session.diagnostics().toStdString();

    // A click elsewhere closes it; a later start with the pointer in the
    // middle of the screen opens it again, whole and still clear of the popup.
    ASSERT_TRUE(session.display().click(QPoint(960, 300)));
    ASSERT_TRUE(session.waitFor([&] { return !probe().panel(); })) << session.diagnostics().toStdString();
    ASSERT_TRUE(session.display().moveTo(screenFrame.center(), 4));
    ASSERT_TRUE(session.startAgain(&error)) << error.toStdString();
    const std::optional<ScreenWindow> again = waitForPanel();
    ASSERT_TRUE(again) << "a later start opened no panel" << session.diagnostics().toStdString();
    AppSession::saveScreenshot(session.display().grab(screenFrame), QStringLiteral("status-panel-road-again"));
    EXPECT_TRUE(screenFrame.contains(again->frame)) << session.diagnostics().toStdString();
    EXPECT_FALSE(again->frame.intersects(popup->frame)) << session.diagnostics().toStdString();
    EXPECT_TRUE(session.app().isRunning());
}

TEST_P(StatusPanelRoadTest, EveryEntryAtThePanelsFootLightsUpUnderThePointer)
{
    QString error;
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();
    ASSERT_TRUE(waitForPanel()) << session.diagnostics().toStdString();
    QList<QPoint> entries;
    const bool found = session.waitFor([&] {
        entries = probe().footerEntries();
        return entries.size() == 4;
    });
    const ScreenWindow panel = probe().panel().value_or(ScreenWindow());
    AppSession::saveScreenshot(session.display().grab(panel.frame), QStringLiteral("status-panel-road-foot"));
    ASSERT_TRUE(found) << "the entries at the foot were not found" << session.diagnostics().toStdString();
    const QStringList names{QStringLiteral("Einrichtung …"), QStringLiteral("Einstellungen …"), QStringLiteral("Hilfe"),
                            QStringLiteral("Beenden")};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        // Right of the entry's text, before a shortcut: the row's ground.
        const QPoint probePoint(panel.frame.left() + 210, entries[i].y());
        const auto shown = [&] { return session.display().grab(QRect(probePoint, QSize(1, 1))).pixelColor(0, 0); };
        const QColor before = shown();
        ASSERT_TRUE(session.display().moveTo(entries[i], 4));
        // Lit: a faint grey over the ground, not a letter.
        const auto litOver = [](QColor now, QColor unlit) {
            const int change = std::abs(now.red() - unlit.red()) + std::abs(now.green() - unlit.green()) +
                               std::abs(now.blue() - unlit.blue());
            return change > 10 && change < 100;
        };
        const bool lit = session.waitFor([&] { return litOver(shown(), before); }, 5000);
        AppSession::saveScreenshot(session.display().grab(panel.frame),
                                   QStringLiteral("status-panel-road-hover-%1").arg(i));
        EXPECT_TRUE(lit) << "the entry did not light up under the pointer";
        // Away from the panel again, the next entry starts from its ground.
        ASSERT_TRUE(session.display().moveTo(QPoint(960, 300), 2));
        session.waitFor([&] { return shown() == before; }, 5000);
    }
    EXPECT_TRUE(session.app().isRunning());
}

INSTANTIATE_TEST_SUITE_P(Desktops, StatusPanelRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("UnderAWindowManager") : std::string("OnABareXServer");
                         });

} // namespace
