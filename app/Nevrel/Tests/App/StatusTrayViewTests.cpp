/*
 * Draws the tray icon and the panel for real and checks what comes out: colours by counting
 * pixels, sections by their visible texts, buttons by the signals they send. The panel is fed with
 * a hand-made state and has no controller behind it, so what a click leads to ends at its signal.
 * The last test needs a platform on which a window can become the active one, since the panel
 * closes when it loses that place.
 */
#include "Views/Common/Tokens.h"
#include "Views/Tray/StatusIcon.h"
#include "Views/Tray/StatusPanel.h"

#include "ScreenGrab.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts pixels that are nearly opaque and lie within the tolerance in each of the three channels.
// Soft edges fall out through their alpha, so the count is lower than the area drawn. An image
// without pixels gives 0.
int countNear(const QImage& image, const QColor& colour, int tolerance = 40)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance && std::abs(c.blue() - colour.blue()) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// A state with each section filled that the tests press or look for. The first event has an entry
// id and the second has none, and the single mute is the global one; the click test relies on
// these differences.
StatusPanelState sampleState()
{
    StatusPanelState state;
    state.chip =
        StatusPanelModel::chip(true, ConnectionStatus::connected, false, ConnectionStatus::disconnected, false);
    state.events = {
        {QStringLiteral("Person"), QStringLiteral("Haustür"), QStringLiteral("vor 2 Min."), QImage(),
         QUuid::createUuid()},
        {QStringLiteral("Webhook"), QStringLiteral("Garten"), QStringLiteral("12:04"), QImage(), std::nullopt}};
    state.showMuteSection = true;
    state.mutes = {{QStringLiteral("Alle Kameras"), QStringLiteral("bis 14:30"), std::nullopt}};
    state.muteShortLabel = QStringLiteral("15 Min.");
    state.muteLongLabel = QStringLiteral("1 Std.");
    state.version = QStringLiteral("Version 3.1.1");
    state.updateTitle = QStringLiteral("Auf 3.2.0 aktualisieren");
    return state;
}

} // namespace

TEST(StatusIcon, TintFollowsTheStateAndTheBadgeIsOrange)
{
    ScreenGrab::ensureApplication();
    for (const auto status : {ConnectionStatus::disconnected, ConnectionStatus::connecting, ConnectionStatus::connected,
                              ConnectionStatus::outdated}) {
        const QColor tint = StatusIcon::tint(status);
        const QImage plain = StatusIcon::render(tint, false, 36);
        ASSERT_EQ(plain.size(), QSize(36, 36));
        // More than 200 of the 1296 pixels: enough to show that the glyph is drawn in the tint,
        // without fixing its exact shape.
        EXPECT_GT(countNear(plain, tint), 200) << connectionStatusName(status);
        // A narrower tolerance than for the tint, so that a colour merely in the neighbourhood of
        // the badge's is not taken for it.
        EXPECT_EQ(countNear(plain, StatusIcon::badgeColour, 10), 0);
        // The corners stay clear: the glyph, not a filled square.
        EXPECT_EQ(plain.pixelColor(0, 0).alpha(), 0);
    }
    // These two states look the same in the tray; the status text has to tell them apart.
    EXPECT_EQ(StatusIcon::tint(ConnectionStatus::disconnected), StatusIcon::tint(ConnectionStatus::outdated));
    EXPECT_NE(StatusIcon::tint(ConnectionStatus::connecting), StatusIcon::tint(ConnectionStatus::connected));

    const QImage badged = StatusIcon::render(StatusIcon::tint(ConnectionStatus::connected), true, 36);
    EXPECT_GT(countNear(badged, StatusIcon::badgeColour, 10), 20);
    // Only the bottom right quarter carries the badge.
    EXPECT_EQ(countNear(badged.copy(0, 0, 14, 14), StatusIcon::badgeColour, 10), 0);
    // A missing glyph gives no image; a missing badge only leaves it out.
    EXPECT_TRUE(StatusIcon::render(Qt::red, false, 36, QStringLiteral("missing")).isNull());
    EXPECT_EQ(
        countNear(StatusIcon::render(Qt::green, true, 36, QStringLiteral("menubar-camera"), QStringLiteral("missing")),
                  StatusIcon::badgeColour, 10),
        0);
}

TEST(StatusPanel, ShowsItsSectionsAndReportsChoices)
{
    ScreenGrab::ensureApplication();
    StatusPanel panel;
    StatusPanelState state = sampleState();
    panel.setState(state);
    const QStringList texts = panel.visibleTexts();
    for (const char* expected : {"Nevrel", "Zu Hause", "Person", "Haustür", "Webhook", "Stummgeschaltet",
                                 "Alle Kameras", "Aufheben", "Alle Kameras stummschalten", "15 Min.", "1 Std.",
                                 "Version 3.1.1", "Auf 3.2.0 aktualisieren", "Einstellungen …", "Hilfe", "Beenden"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_EQ(panel.width(), 338);

    std::optional<QUuid> opened;
    int lifted = 0;
    bool longMute = false;
    int quits = 0;
    QObject::connect(&panel, &StatusPanel::openCameraRequested, [&](const QUuid& id) { opened = id; });
    // Adds 1 for the global mute and 10 for a camera's, so a single number tells both which one
    // was lifted and how often: 1 is one global lift, 2 would be two of them.
    QObject::connect(&panel, &StatusPanel::liftMuteRequested,
                     [&](const std::optional<QUuid>& id) { lifted += id ? 10 : 1; });
    QObject::connect(&panel, &StatusPanel::muteAllRequested, [&](bool longer) { longMute = longer; });
    QObject::connect(&panel, &StatusPanel::quitRequested, [&] { ++quits; });
    // Presses the first button that shows exactly this text, either itself or in a label inside
    // it, as the rows do. The result says that a button was found, not that it reacted: Qt ignores
    // click() on a disabled one. The checks after each call therefore look at the signals.
    const auto click = [&](const QString& text) {
        for (QPushButton* button : panel.findChildren<QPushButton*>()) {
            const QStringList inner = [&] {
                QStringList list{button->text()};
                for (const QLabel* l : button->findChildren<QLabel*>()) {
                    list.append(l->text());
                }
                return list;
            }();
            if (inner.contains(text)) {
                button->click();
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(click(QStringLiteral("Haustür")));
    EXPECT_EQ(opened, state.events[0].entryId);
    // Clears the door's id, so that an id seen after the next click could come from that click
    // alone.
    opened.reset();
    ASSERT_TRUE(click(QStringLiteral("Garten"))); // no entry id: nothing
    EXPECT_FALSE(opened);
    ASSERT_TRUE(click(QStringLiteral("Aufheben")));
    EXPECT_EQ(lifted, 1);
    ASSERT_TRUE(click(QStringLiteral("1 Std.")));
    EXPECT_TRUE(longMute);
    ASSERT_TRUE(click(QStringLiteral("Beenden")));
    EXPECT_EQ(quits, 1);

    // Without events, mutes and update the sections go away.
    state.events.clear();
    state.showMuteSection = false;
    state.mutes.clear();
    state.updateTitle.reset();
    panel.setState(state);
    const QStringList fewer = panel.visibleTexts();
    EXPECT_FALSE(fewer.contains(QStringLiteral("Stummgeschaltet")));
    EXPECT_FALSE(fewer.contains(QStringLiteral("Person")));
    EXPECT_FALSE(fewer.contains(QStringLiteral("Auf 3.2.0 aktualisieren")));
}

TEST(StatusPanel, ScreenReadersNameEveryButtonByWhatItShows)
{
    // The rows draw their texts with labels inside the button; the button
    // itself must carry them for a screen reader.
    ScreenGrab::ensureApplication();
    StatusPanel panel;
    StatusPanelState state = sampleState();
    // Adds the camera and set-up rows that the sample state lacks, so their buttons are checked
    // for names as well.
    state.cameras = {{QStringLiteral("Garten"), QUuid::createUuid(), true}};
    state.showsSetup = true;
    panel.setState(state);
    QStringList names;
    for (QPushButton* button : panel.findChildren<QPushButton*>()) {
        // Qt keeps the interface in its own cache, so it is not deleted here.
        const QString name = QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << "a nameless button among: " << names.join(QStringLiteral(" | ")).toStdString();
        names.append(name);
    }
    // An event's name joins its kind, camera and time in the order shown. The plain "Garten" has
    // to come from the camera row, since the comparison is by the whole name.
    for (const char* expected : {"Person, Haustür, vor 2 Min.", "Webhook, Garten, 12:04", "Garten", "Aufheben",
                                 "Einrichtung …", "Einstellungen …", "Hilfe", "Beenden"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(expected)))
            << expected << " in " << names.join(QStringLiteral(" | ")).toStdString();
    }
}

TEST(StatusPanel, ClosesOnEscapeAndWhenAnotherWindowTakesTheFocus)
{
    ScreenGrab::ensureApplication();
    StatusPanel panel;
    panel.setState(sampleState());
    int closes = 0;
    QObject::connect(&panel, &StatusPanel::closed, [&] { ++closes; });
    // Showing the window is not enough: the panel has to be the active one before it can lose that
    // place, and the wait lets the window system catch up.
    const auto showFocused = [&] {
        panel.show();
        panel.activateWindow();
        return QTest::qWaitForWindowActive(&panel);
    };

    ASSERT_TRUE(showFocused());
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
    // Exactly one: hiding the panel also takes the focus from it, and that must not report a
    // second close.
    EXPECT_EQ(closes, 1);

    ASSERT_TRUE(showFocused());
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Waits with the event loop running, since the panel may hide a little after the other window
    // has become active.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }));
    EXPECT_EQ(closes, 2);
}
