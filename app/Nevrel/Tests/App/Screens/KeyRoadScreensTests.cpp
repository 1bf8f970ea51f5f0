// The shell's windows used from the keyboard alone, the keys coming through
// the X server on a desktop without a window manager: Tab follows the page
// down, Return presses a link, a window that opens shows where the focus
// is, Ctrl+Q ends the program from the settings, and the keyboard comes
// back to the window after each dialog goes.
#include "KeyboardWalk.h"
#include "RunningShell.h"
#include "ScreenInput.h"
#include "ScreenWindowManager.h"

#include "AppCore/AppearanceMode.h"
#include "Onboarding/WizardOnFakes.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Onboarding/OnboardingView.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/SettingsTabBar.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

using Step = OnboardingModel::Step;

// A camera with a popup button, so that the camera page shows its
// "Button hinzufügen …" link.
void seedCamera(SettingsStore& settings)
{
    settings.setProtectHost(QStringLiteral("127.0.0.1:9"));
    WebhookMapping door;
    door.label = QStringLiteral("Haustür");
    door.protectCameraId = QStringLiteral("cam-1");
    door.rtspsURL = QStringLiteral("rtsp://127.0.0.1:9/door");
    settings.setMappings({door});
}

class KeyRoadScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(ScreenGrab::onX11());
        ASSERT_TRUE(person.connected());
        ASSERT_FALSE(ScreenWindowManager::running()) << "these roads are the ones without a window manager";
    }

    void showTab(SettingsWindow& window, SettingsTab tab)
    {
        ScreenInput::click(person, *window.tabBar()->button(tab));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return window.tabBar()->button(tab)->isSelected(); }));
    }

    // Tab until `target` has the focus; false when it never came.
    bool tabTo(QWidget* target)
    {
        for (int i = 0; i < 60 && QApplication::focusWidget() != target; ++i) {
            KeyboardWalk::pressAndFollow(person, XK_Tab);
        }
        return QApplication::focusWidget() == target;
    }

    // The pointer away from every window of ours: keys then go only where
    // the keyboard focus is, not to the window under the pointer.
    void pointerAway() { person.moveTo(3, 1077); }

    static QDialog* shownDialog()
    {
        QDialog* dialog = nullptr;
        TestEventLoop::waitUntil([&] {
            dialog = ScreenInput::shown<QDialog>();
            return dialog != nullptr;
        });
        return dialog;
    }

    // Whether the window shows where the focus is: the ring around the
    // control, or the kit field's own border around its text.
    static bool showsFocus(QWidget* focus)
    {
        QWidget* shown = KeyboardWalk::shownBy(focus);
        return shown != focus ? focus->hasFocus() : FocusRing::shows(focus);
    }

    XTestKeyboard person;
};

// On the wizard's cameras page the first Tabs go through the tiles, read
// row by row, and only then to "Zurück" and "Weiter mit … Kameras".
TEST_F(KeyRoadScreens, TabGoesThroughTheWizardsCameraTilesBeforeItsButtons)
{
    WizardOnFakes wizard;
    QWidget* window = wizard.open(Step::key);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ScreenInput::activate(*window));
    QList<ProtectCamera> cameras;
    for (int i = 1; i <= 6; ++i) {
        cameras.append(fakeCamera(QStringLiteral("c%1").arg(i), QStringLiteral("Kamera %1").arg(i)));
    }
    wizard.listCameras(cameras);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return wizard.model().step() == Step::cameras; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    auto* back = window->findChild<QAbstractButton*>(QStringLiteral("back"));
    auto* next = window->findChild<QAbstractButton*>(QStringLiteral("primary"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(next, nullptr);

    QStringList order;
    for (int i = 0; i < 20; ++i) {
        QWidget* reached = KeyboardWalk::pressAndFollow(person, XK_Tab);
        ASSERT_NE(reached, nullptr) << "Tab stopped moving after " << order.join(QStringLiteral(", ")).toStdString();
        if (reached == back || reached == next) {
            order << reached->objectName();
            break;
        }
        order << reached->objectName();
    }
    ScreenGrab::save(ScreenGrab::grab(*window), QStringLiteral("keys-wizard-cameras"));
    const QStringList wanted{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3"),  QStringLiteral("c4"),
                             QStringLiteral("c5"), QStringLiteral("c6"), QStringLiteral("back")};
    EXPECT_EQ(order, wanted) << "Tab went: " << order.join(QStringLiteral(" → ")).toStdString();
    EXPECT_EQ(KeyboardWalk::pressAndFollow(person, XK_Tab), next);
}

// Return presses a link that has the focus, as Space does: the camera
// page's "Button hinzufügen …" and the tunnel page's guide each open their
// sheet; a sheet that opens shows the ring of the control it gives the
// focus to.
TEST_F(KeyRoadScreens, ReturnPressesAFocusedLinkAndTheSheetShowsWhereTheFocusIs)
{
    RunningShell running(seedCamera);
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    struct Link {
        SettingsTab tab;
        QString title;
        const char* name;
    };
    const Link links[] = {
        {SettingsTab::cameras, QStringLiteral("Button hinzufügen …"), "button"},
        {SettingsTab::remote, QStringLiteral("Anleitung: WireGuard auf dem Gateway einrichten"), "guide"},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        ASSERT_NO_FATAL_FAILURE(showTab(*window, link.tab));
        QAbstractButton* open = RunningShell::button(*window, link.title);
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(tabTo(open)) << "Tab never reached the link";
        person.type({XK_Return});
        QDialog* sheet = shownDialog();
        ASSERT_NE(sheet, nullptr) << "Return did not press the link";
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return sheet->isActiveWindow(); }));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return showsFocus(focus); }, 3000))
            << "the sheet opened without a ring around its focus (" << KeyboardWalk::nameOf(focus).toStdString() << ")";
        ScreenGrab::save(ScreenGrab::grab(*sheet), QStringLiteral("keys-sheet-%1").arg(QLatin1String(link.name)));
        sheet->reject();
        ASSERT_TRUE(TestEventLoop::waitUntil([] { return ScreenInput::shown<QDialog>() == nullptr; }));
        ASSERT_TRUE(ScreenInput::activate(*window));
    }
}

// The settings window opened from the menu shows the ring of the control
// that has the focus, and Ctrl+Q, written beside "Beenden" in the status
// panel, ends the program while it is in front.
TEST_F(KeyRoadScreens, TheSettingsWindowShowsItsFocusAndCtrlQEndsTheProgramThere)
{
    RunningShell running(seedCamera);
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return showsFocus(focus); }, 3000))
        << "the window opened without a ring around its focus (" << KeyboardWalk::nameOf(focus).toStdString() << ")";
    ScreenGrab::save(ScreenGrab::grab(*window), QStringLiteral("keys-settings-opened"));

    // The program's own loop runs, as in `main`: it ends when the program
    // is told to quit, or after a while with another code.
    QTimer::singleShot(200, window, [this] { person.type({XK_Control_L, XK_q}); });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "Ctrl+Q did not end the program";
}

// Without a window manager, a dialog that goes leaves the keyboard to
// nobody unless the program hands it back: after each one closed with
// Escape, Tab moves the focus in the window the person was in, with the
// pointer far from it.
TEST_F(KeyRoadScreens, AfterADialogClosesTheKeyboardIsBackInItsWindow)
{
    RunningShell running(seedCamera);

    // The tunnel page's guide, a sheet of the settings window.
    SettingsWindow* settings = ScreenInput::openSettings(running);
    ASSERT_NE(settings, nullptr);
    ASSERT_NO_FATAL_FAILURE(showTab(*settings, SettingsTab::remote));
    QAbstractButton* guide =
        RunningShell::button(*settings, QStringLiteral("Anleitung: WireGuard auf dem Gateway einrichten"));
    ASSERT_NE(guide, nullptr);

    // The wizard's trust question, over the key page.
    WizardOnFakes wizard;
    const auto askTrust = [&wizard]() -> QWidget* {
        QWidget* window = wizard.open(Step::key);
        if (window == nullptr || !ScreenInput::activate(*window)) {
            return nullptr;
        }
        wizard.model().probeNewCertificate(OnboardingModel::TrustReason::certificateChanged);
        wizard.routing.answerAll();
        if (wizard.console.probes.isEmpty()) {
            return nullptr;
        }
        wizard.console.probes.last().done(QStringLiteral("CC:DD"));
        return window;
    };

    struct Road {
        const char* name;
        std::function<QWidget*()> open; // the dialog's window, with it open
    };
    const Road roads[] = {
        {"guide",
         [&]() -> QWidget* {
             ScreenInput::click(person, *guide);
             return settings;
         }},
        {"trust", askTrust},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        QWidget* window = road.open();
        ASSERT_NE(window, nullptr);
        QDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr) << "no dialog came";
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return dialog->isActiveWindow(); })) << "the dialog has no keys";
        pointerAway();
        person.type({XK_Escape});
        ASSERT_TRUE(TestEventLoop::waitUntil([] { return ScreenInput::shown<QDialog>() == nullptr; }))
            << "Escape did not close the dialog";
        // Long enough for a late hand-over to the desktop's root.
        TestEventLoop::spin(300);
        QWidget* reached = KeyboardWalk::pressAndFollow(person, XK_Tab);
        ASSERT_NE(reached, nullptr) << "Tab moved nothing: the keyboard is not with the window";
        EXPECT_EQ(reached->window(), window);
        QWidget* again = KeyboardWalk::pressAndFollow(person, XK_Tab);
        EXPECT_NE(again, nullptr) << "a second Tab moved nothing";
        ScreenGrab::save(ScreenGrab::grab(*window), QStringLiteral("keys-after-%1").arg(QLatin1String(road.name)));
    }
}

} // namespace
