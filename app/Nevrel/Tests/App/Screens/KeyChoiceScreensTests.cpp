// Choices made with the keyboard alone in the running shell, the keys
// coming through the X server: a segmented control, a row of tiles or
// cards and the tab bar each are one Tab stop whose arrow keys move the
// choice, as a radio group or a tab bar does on the desktop.
#include "KeyboardWalk.h"
#include "RunningShell.h"
#include "ScreenInput.h"

#include "AppCore/AppearanceMode.h"
#include "Onboarding/WizardOnFakes.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/RovingFocus.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Onboarding/TriggerChips.h"
#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/Appearance/PopupLayoutOption.h"
#include "Views/Settings/Cameras/ActionEditorSheet.h"
#include "Views/Settings/Cameras/ActionIconTile.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/EventRuleEditorSheet.h"
#include "Views/Settings/SettingsTabBar.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QApplication>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

using Step = OnboardingModel::Step;

void seedDoorCamera(SettingsStore& settings)
{
    settings.setProtectHost(QStringLiteral("127.0.0.1:9"));
    settings.setAppearance(AppearanceMode::light);
    WebhookMapping door;
    door.label = QStringLiteral("Haustür");
    door.protectCameraId = QStringLiteral("cam-1");
    door.rtspsURL = QStringLiteral("rtsp://127.0.0.1:9/door");
    settings.setMappings({door});
}

class KeyChoiceScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(ScreenGrab::onX11());
        ASSERT_TRUE(person.connected());
    }

    // Presses Tab until `wanted` has the focus; false when a whole round
    // of the window never reached it.
    bool tabTo(const std::function<bool(QWidget*)>& wanted)
    {
        QWidget* first = nullptr;
        for (int i = 0; i < 150; ++i) {
            QWidget* focused = KeyboardWalk::pressAndFollow(person, XK_Tab);
            if (focused == nullptr || focused == first) {
                return false;
            }
            if (wanted(focused)) {
                return true;
            }
            if (first == nullptr) {
                first = focused;
            }
        }
        return false;
    }

    // The choice a control stands for: the chosen position of its
    // segmented control or of the one-stop row it belongs to, and how many
    // there are; (-1, 0) for anything else.
    static std::pair<int, int> position(QWidget* control)
    {
        if (auto* segments = qobject_cast<TokenSegmented*>(control)) {
            return {segments->selectedIndex().value_or(-1), int(segments->segmentRects().size())};
        }
        if (control != nullptr && control->parentWidget() != nullptr) {
            for (const RovingFocus* row : control->parentWidget()->findChildren<RovingFocus*>()) {
                for (const QPointer<QAbstractButton>& button : row->buttons()) {
                    if (button == control) {
                        return {row->chosen(), int(row->buttons().size())};
                    }
                }
            }
        }
        return {-1, 0};
    }

    // Presses the key and waits until `done` holds.
    bool press(unsigned int key, const std::function<bool()>& done)
    {
        person.type({key});
        return TestEventLoop::waitUntil(done, 5000);
    }

    XTestKeyboard person;
};

// Each one-stop choice of the settings is reached with Tab, shows its ring,
// and moves its choice with the arrow keys, one step each way and not past
// its end; what it chose is stored (or held by its editor).
TEST_F(KeyChoiceScreens, EveryOneStopChoiceOfTheSettingsMovesWithTheArrows)
{
    RunningShell running(&seedDoorCamera);
    SettingsStore& settings = running.settings();
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);

    struct Case {
        const char* name;
        SettingsTab tab;
        // The button that opens the editor holding the choice, if any.
        QString opens;
        // Whether a control is (part of) the choice.
        std::function<bool(QWidget*)> isChoice;
    };
    QPointer<QDialog> editor;
    const auto actionSheet = [&editor] { return qobject_cast<ActionEditorSheet*>(editor.data()); };
    const auto ruleSheet = [&editor] { return qobject_cast<EventRuleEditorSheet*>(editor.data()); };
    const QList<Case> cases{
        {"Farbschema", SettingsTab::appearance, QString(),
         [](QWidget* w) {
             const auto* page = w->window()->findChild<AppearanceTab*>();
             return page != nullptr && w == page->parts().appearance;
         }},
        {"Popup-Layout", SettingsTab::appearance, QString(),
         [](QWidget* w) { return qobject_cast<PopupLayoutOption*>(w) != nullptr; }},
        {"Bildqualität", SettingsTab::cameras, QString(),
         [](QWidget* w) { return w->accessibleName() == QStringLiteral("Bildqualität"); }},
        {"Symbol", SettingsTab::cameras, QStringLiteral("Button hinzufügen …"),
         [](QWidget* w) { return qobject_cast<ActionIconTile*>(w) != nullptr; }},
        {"Methode des Buttons", SettingsTab::cameras, QStringLiteral("Button hinzufügen …"),
         [actionSheet](QWidget* w) { return actionSheet() != nullptr && w == actionSheet()->fields().method; }},
        {"Methode der Regel", SettingsTab::cameras, QStringLiteral("Regel hinzufügen …"),
         [ruleSheet](QWidget* w) { return ruleSheet() != nullptr && w == ruleSheet()->fields().method; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenInput::click(person, *window->tabBar()->button(c.tab));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return window->tabBar()->button(c.tab)->isSelected(); }));
        QWidget* keys = window;
        if (!c.opens.isEmpty()) {
            QAbstractButton* open = RunningShell::button(*window, c.opens);
            ASSERT_NE(open, nullptr);
            ASSERT_TRUE(ScreenInput::scrollIntoSight(*window->page()->findChild<CameraDetailPage*>(), *open));
            ScreenInput::click(person, *open);
            ASSERT_TRUE(TestEventLoop::waitUntil([&] {
                editor = ScreenInput::shown<QDialog>();
                return editor != nullptr;
            }));
            keys = editor.data();
        }
        ASSERT_TRUE(ScreenInput::activate(*keys));
        ASSERT_TRUE(tabTo(c.isChoice)) << "Tab never reached it";
        QWidget* choice = QApplication::focusWidget();
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return FocusRing::shows(choice); }));
        const std::pair<int, int> start = position(choice);
        ASSERT_GE(start.first, 0);
        // One step away from the end the row stands at, and back.
        const bool atEnd = start.first == start.second - 1;
        const unsigned int away = atEnd ? XK_Left : XK_Right;
        const unsigned int back = atEnd ? XK_Right : XK_Left;
        ASSERT_TRUE(press(away, [&] {
            return position(QApplication::focusWidget()).first == start.first + (atEnd ? -1 : 1);
        })) << "the arrow chose nothing";
        EXPECT_TRUE(c.isChoice(QApplication::focusWidget()))
            << "the focus stays on the choice, not on "
            << KeyboardWalk::nameOf(QApplication::focusWidget()).toStdString();
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return FocusRing::shows(QApplication::focusWidget()); }));
        ASSERT_TRUE(press(back, [&] { return position(QApplication::focusWidget()).first == start.first; }))
            << "the other arrow did not go back";
        if (QDialog* shownEditor = editor.data()) {
            shownEditor->reject();
            ASSERT_TRUE(TestEventLoop::waitUntil([&] {
                const QDialog* still = editor.data();
                return still == nullptr || !still->isVisible();
            }));
            editor.clear();
            ASSERT_TRUE(ScreenInput::activate(*window));
        }
    }

    // "Dunkel" by keys turns the windows dark.
    ScreenInput::click(person, *window->tabBar()->button(SettingsTab::appearance));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return window->findChild<AppearanceTab*>() != nullptr; }));
    TokenSegmented* scheme = window->findChild<AppearanceTab*>()->parts().appearance;
    ASSERT_TRUE(tabTo([scheme](QWidget* w) { return w == scheme; }));
    ASSERT_TRUE(press(XK_Right, [&] { return settings.appearance() == AppearanceMode::dark; }));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return ThemeResolver::isDark(window); }));
    person.type({XK_Right});
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.appearance(), AppearanceMode::dark) << "not past the last segment";
}

// The tab bar is one Tab stop, the selected tab: the arrows select the
// next and the previous tab and keep its ring, not past either end; Space
// and Return on the selected tab change nothing.
TEST_F(KeyChoiceScreens, TheTabBarIsOneStopWhoseArrowsSelectTheTab)
{
    RunningShell running(&seedDoorCamera);
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    const auto selected = [window] {
        for (SettingsTabButton* button : window->tabBar()->buttons()) {
            if (button->isSelected()) {
                return button->tab();
            }
        }
        return SettingsTab::general;
    };
    KeyboardWalk walk(person, *window);
    ASSERT_TRUE(walk.walk());
    int tabStops = 0;
    for (const KeyboardWalk::Stop& stop : walk.stops()) {
        if (auto* button = qobject_cast<SettingsTabButton*>(stop.widget.data())) {
            ++tabStops;
            EXPECT_TRUE(button->isSelected()) << "Tab stops at the selected tab only";
        }
    }
    EXPECT_EQ(tabStops, 1);

    ASSERT_TRUE(tabTo([](QWidget* w) { return qobject_cast<SettingsTabButton*>(w) != nullptr; }));
    ASSERT_EQ(selected(), SettingsTab::general);
    person.type({XK_Left});
    QCoreApplication::processEvents();
    EXPECT_EQ(selected(), SettingsTab::general) << "nothing before the first tab";
    for (const SettingsTab next :
         {SettingsTab::appearance, SettingsTab::cameras, SettingsTab::sound, SettingsTab::remote}) {
        ASSERT_TRUE(press(XK_Right, [&] { return selected() == next; })) << SettingsTabs::label(next).toStdString();
        auto* focused = qobject_cast<SettingsTabButton*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->tab(), next);
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return FocusRing::shows(focused); }));
        EXPECT_EQ(window->windowTitle(), SettingsTabs::title(next));
    }
    for (const unsigned int key : {XK_space, XK_Return}) {
        person.type({key});
        QCoreApplication::processEvents();
        EXPECT_EQ(selected(), SettingsTab::remote);
    }
    ASSERT_TRUE(press(XK_Left, [&] { return selected() == SettingsTab::sound; }));
}

// The wizard's triggers of the second and the third camera, chosen with
// the keys alone: the camera switcher moves with the arrows and keeps the
// focus while its page is built anew, and Space on a chip switches it.
TEST_F(KeyChoiceScreens, TheWizardsTriggersOfEveryPickedCameraAreChosenWithTheKeys)
{
    WizardOnFakes wizard;
    QWidget* window = wizard.open(Step::key);
    ASSERT_NE(window, nullptr);
    OnboardingModel& model = wizard.model();
    wizard.listCameras({fakeCamera("c1", "Haustür"), fakeCamera("c2", "Hof"), fakeCamera("c3", "Garten")});
    ASSERT_EQ(model.step(), Step::cameras);
    model.goToTriggers();
    QCoreApplication::processEvents();
    ASSERT_TRUE(ScreenInput::activate(*window));
    const auto isSwitcher = [](QWidget* w) { return w->objectName() == QStringLiteral("switcher"); };
    const auto isChip = [](QWidget* w) {
        for (QWidget* up = w->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (qobject_cast<TriggerChips*>(up) != nullptr) {
                return true;
            }
        }
        return false;
    };

    ASSERT_TRUE(tabTo(isSwitcher)) << "Tab never reached the camera switcher";
    for (const QString& id : {QStringLiteral("c2"), QStringLiteral("c3")}) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(press(XK_Right, [&] { return model.triggerTab() == id; }));
        // The page is built anew for the camera; the switcher keeps the keys.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] {
            QWidget* focused = QApplication::focusWidget();
            return focused != nullptr && isSwitcher(focused) && FocusRing::shows(focused);
        }));
        const TriggerKindSet before = model.triggersFor(id);
        ASSERT_TRUE(tabTo(isChip)) << "Tab never reached a chip";
        ASSERT_TRUE(press(XK_space, [&] { return model.triggersFor(id) != before; }));
        person.type({XK_Shift_L, XK_Tab});
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return isSwitcher(QApplication::focusWidget()); }));
    }
    window->close();
}

} // namespace
