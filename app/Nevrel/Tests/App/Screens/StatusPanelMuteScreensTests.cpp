// The status panel's mute section of the running shell as a person uses
// it: the pointer comes through the X server (XTest) onto the panel a
// desktop without a tray shows at the start.
#include "RunningShell.h"
#include "ScreenInput.h"

#include "AppCore/UuidText.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

WebhookMapping camera(const QString& label)
{
    WebhookMapping mapping;
    mapping.label = label;
    mapping.webhookId = label.toLower();
    return mapping;
}

class StatusPanelMuteScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(ScreenGrab::onX11());
        ASSERT_TRUE(person.connected());
    }

    // The visible buttons of the panel with this text.
    static QList<QAbstractButton*> buttons(StatusPanel& panel, const QString& text)
    {
        QList<QAbstractButton*> found;
        for (QAbstractButton* button : panel.findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->text() == text) {
                found.append(button);
            }
        }
        return found;
    }

    // The "Aufheben" on the line of the mute row titled `title`, as a
    // person finds it: the button beside that name.
    static QAbstractButton* liftButton(StatusPanel& panel, const QString& title)
    {
        for (QAbstractButton* button : buttons(panel, QStringLiteral("Aufheben"))) {
            const QRect line(button->mapToGlobal(QPoint(0, 0)), button->size());
            for (const QLabel* label : panel.findChildren<QLabel*>()) {
                const QPoint middle = label->mapToGlobal(label->rect().center());
                if (label->isVisible() && label->text() == title && middle.y() >= line.top() &&
                    middle.y() <= line.bottom() && middle.x() < line.left()) {
                    return button;
                }
            }
        }
        return nullptr;
    }

    XTestKeyboard person;
};

// Each "Aufheben" lifts the mute of its own row and leaves the others; a
// mute-all button mutes every camera for its duration and closes the
// panel.
TEST_F(StatusPanelMuteScreens, EachRowLiftsItsOwnMuteAndAMuteAllButtonMutesForItsDuration)
{
    const WebhookMapping door = camera(QStringLiteral("Haustür"));
    const WebhookMapping yard = camera(QStringLiteral("Hof"));
    RunningShell running(
        [&](SettingsStore& settings) {
            settings.setMappings({door, yard});
            settings.setMuteLong(MuteDuration(2, MuteDuration::Unit::hours));
            settings.muteAll(settings.muteShort());
            settings.mute(door.entryId, settings.muteLong());
            settings.mute(yard.entryId, settings.muteLong());
        },
        true);
    SettingsStore& settings = running.settings();
    TrayController& tray = *running.shell().tray();
    ASSERT_FALSE(tray.hasTrayHost()) << "the test's display has no tray";
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return tray.panel() != nullptr && tray.panel()->isVisible(); }));
    StatusPanel& panel = *tray.panel();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return buttons(panel, QStringLiteral("Aufheben")).size() == 3; }));
    ScreenGrab::save(ScreenGrab::grab(panel), QStringLiteral("status-panel-mutes"));

    const auto muted = [&](const std::optional<QUuid>& entry) {
        const MuteSchedule& schedule = settings.muteSchedule();
        const Date now = Date::now();
        return entry ? schedule.cameraMuteEnd(UuidText::format(*entry), now).has_value()
                     : schedule.globalEnd(now).has_value();
    };
    struct Case {
        const char* name;
        QString title;
        std::optional<QUuid> entry;
    };
    const QList<Case> cases{
        {"the door's row", QStringLiteral("Haustür"), door.entryId},
        {"the global row", QStringLiteral("Alle Kameras"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = buttons(panel, QStringLiteral("Aufheben")).size();
        QAbstractButton* lift = liftButton(panel, c.title);
        ASSERT_NE(lift, nullptr) << "no \"Aufheben\" beside " << c.title.toStdString();
        ScreenInput::click(person, *lift);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !muted(c.entry); })) << "the mute stayed";
        EXPECT_TRUE(TestEventLoop::waitUntil([&] {
            return buttons(panel, QStringLiteral("Aufheben")).size() == before - 1;
        })) << "the row stayed";
        EXPECT_EQ(liftButton(panel, c.title), nullptr);
        EXPECT_TRUE(panel.isVisible()) << "lifting a mute keeps the panel open";
    }
    EXPECT_TRUE(muted(yard.entryId)) << "the yard's mute went with another row";
    EXPECT_NE(liftButton(panel, QStringLiteral("Hof")), nullptr);

    const QList<QAbstractButton*> muteLong = buttons(panel, QStringLiteral("2 Std."));
    ASSERT_EQ(muteLong.size(), 1);
    const Date pressed = Date::now();
    ScreenInput::click(person, *muteLong.constFirst());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return muted(std::nullopt); })) << "nothing was muted";
    const double seconds = settings.muteSchedule().globalUntil()->secondsSince(pressed);
    EXPECT_GE(seconds, 2 * 3600);
    EXPECT_LT(seconds, 2 * 3600 + 60);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !panel.isVisible(); })) << "the panel stayed open";
}

} // namespace
