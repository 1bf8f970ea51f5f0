/*
 * Drives the onboarding wizard by key events and checks which step, choice or message results. A
 * test opens the window at a step, sends keys to whatever widget has the focus, and then answers
 * the pending scans, probes, camera checks and routing requests by hand through the fakes. The
 * outcome is read from the model and from the widgets that are showing. Routing has to be answered
 * before a probe or check turns up at the console fake. Tests that open several wizards in a row
 * close each window, flush deferred deletes and empty the queues they used before the next round.
 */
#include "OnboardingFakes.h"

#include "Services/Onboarding/ConsoleHostCheck.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Onboarding/OnboardingView.h"
#include "Views/Onboarding/OnboardingWindow.h"

#include "ScreenGrab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

using Step = OnboardingModel::Step;

// The wizard in its window, used with the keyboard alone.
class WizardKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { ScreenGrab::ensureApplication(); }

    // Waits until the window is active, because QApplication::focusWidget() names a widget only in
    // an active window and the key helpers depend on it. A failed ASSERT in here leaves this
    // method only, not the test that called it.
    void open(Step start)
    {
        windows.present(start);
        ASSERT_NE(windows.window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(windows.window()));
        QApplication::processEvents();
    }

    // The key goes where the keyboard focus is, as typing does.
    void press(Qt::Key key)
    {
        // A key needs a receiver, so the window itself takes it while no widget has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : windows.window();
        QTest::keyClick(target, key);
        QApplication::processEvents();
    }
    void type(const QString& text)
    {
        // Unlike press there is no fallback to the window: text needs a widget that holds the
        // focus.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClicks(QApplication::focusWidget(), text);
        QApplication::processEvents();
    }

    // Finds the control of type T that the current page shows. findChildren also returns widgets
    // of hidden pages, and several can share one object name, as "back" does across the steps, so
    // hidden ones are passed over. Pending events run first to let a page change take effect. Null
    // means that no such control is showing.
    template <typename T>
    T* shown(const QString& name) const
    {
        QApplication::processEvents();
        for (T* widget : windows.window()->findChildren<T*>(name)) {
            if (widget->isVisibleTo(windows.window()))
                return widget;
        }
        return nullptr;
    }

    // The text field that has the keyboard focus, none when another widget has it.
    TokenTextField* focusedField() const
    {
        // The focus sits on a widget inside the TokenTextField, so the field is its parent. The
        // cast gives null for any other kind of parent, and for no parent at all.
        QWidget* focus = QApplication::focusWidget();
        return focus ? qobject_cast<TokenTextField*>(focus->parentWidget()) : nullptr;
    }

    // Tab until the control named `name` has the keyboard focus; false
    // when it is no Tab stop of the step.
    bool tabTo(const QString& name)
    {
        // The focus is checked before each Tab, so a control that already has it needs no key
        // press. Tab goes round in a circle, so the limit is what ends the search for a control
        // that is no Tab stop.
        for (int stops = 0; stops < 20; ++stops) {
            if (QApplication::focusWidget() != nullptr && QApplication::focusWidget()->objectName() == name)
                return true;
            press(Qt::Key_Tab);
        }
        return false;
    }

    // Opens the wizard on `step` as a console with a stored address,
    // certificate and (past the key step) key answers it: two consoles
    // found, and `cameras` cameras listed.
    void reach(Step step, int cameras)
    {
        // Stored before the window opens, and again on each call, since an earlier wizard in the
        // same test may have changed them. With a fingerprint in place the key check goes straight
        // to the camera list, without a probe and a trust question.
        settings.host = QStringLiteral("192.168.1.2");
        settings.fingerprint = QStringLiteral("AB:CD");
        switch (step) {
        case Step::welcome:
        case Step::console:
            open(step);
            // The first console is the stored one. The second differs from it, so choosing it by
            // keyboard is a visible change.
            if (step == Step::console)
                answerScan({DiscoveredConsole{QStringLiteral("192.168.1.2"), {}, {}, QStringLiteral("Konsole")},
                            DiscoveredConsole{QStringLiteral("192.168.1.3"), {}, {}, QStringLiteral("Zweite")}});
            return;
        case Step::key:
            // Removes a key stored by an earlier call, so the typed one is the only key in play.
            // The text lands in the key field because that has the focus when the step opens.
            settings.apiKey.reset();
            open(step);
            type(QStringLiteral("secret"));
            return;
        case Step::cameras:
        case Step::triggers:
        case Step::travel: {
            settings.apiKey = QStringLiteral("secret");
            open(step);
            routing.answerAll();
            QList<ProtectCamera> listed;
            for (int index = 0; index < cameras; ++index)
                listed.append(fakeCamera(QStringLiteral("c%1").arg(index), QStringLiteral("Kamera %1").arg(index)));
            // The check reaches the console only after routing has answered. Taking it out of the
            // queue keeps it from being counted again when a case looks at the requests its own
            // key press caused.
            ASSERT_EQ(console.checks.size(), 1);
            console.checks.takeFirst().done(listed);
            QApplication::processEvents();
            // The camera answer leads to the cameras page even when the wizard was opened at a
            // later step, so the model is moved on from there. Travel goes through the detections
            // first.
            if (step != Step::cameras)
                windows.model()->goToTriggers();
            if (step == Step::travel)
                windows.model()->setStep(Step::travel);
            QApplication::processEvents();
            return;
        }
        }
    }

    // Answers the oldest pending search; an empty list means that nothing was found. The callback
    // leaves the queue before it runs, so a test that opens several wizards must not leave an old
    // search at the front.
    void answerScan(QList<DiscoveredConsole> found)
    {
        ASSERT_FALSE(console.scans.isEmpty());
        console.scans.takeFirst()(std::move(found));
        QApplication::processEvents();
    }

    // The order matters: members are destroyed in reverse, so the window goes first, then the
    // factory, and the fakes both work with go last.
    FakeOnboardingConsole console;
    FakeOnboardingRouting routing;
    FakeOnboardingSettings settings;
    OnboardingModelFactory models{console, routing, settings};
    OnboardingWindow windows{models};
};

// One wizard from the first page to the last, without stored settings being prepared, so it also
// passes the trust question that reach avoids.
TEST_F(WizardKeyboardTest, ReturnAdvancesEveryPage)
{
    open(Step::welcome);
    press(Qt::Key_Return);
    ASSERT_EQ(windows.model()->step(), Step::console) << "welcome page";

    TokenTextField* address = focusedField();
    ASSERT_NE(address, nullptr) << "typing starts in the address field";
    EXPECT_EQ(address->objectName(), QStringLiteral("address"));
    // With no console found there is nothing to pick from, so only a typed address can turn the
    // main button on.
    answerScan({});
    press(Qt::Key_Return);
    EXPECT_EQ(windows.model()->step(), Step::console) << "no address yet: the main button is off";
    type(QStringLiteral("127.0.0.1"));
    press(Qt::Key_Return);
    ASSERT_EQ(windows.model()->step(), Step::key) << "console page";

    TokenTextField* key = focusedField();
    ASSERT_NE(key, nullptr) << "typing starts in the key field";
    EXPECT_EQ(key->objectName(), QStringLiteral("key"));
    type(QStringLiteral("secret"));
    // Enter on the keypad is a different key code from Return, and both have to work.
    press(Qt::Key_Enter);
    routing.answerAll();
    ASSERT_EQ(console.probes.size(), 1) << "one check for one Return";
    // No fingerprint is stored yet, so the console is first asked for its certificate. The camera
    // check follows only after the user has agreed to it in the alert.
    console.probes[0].done(QStringLiteral("AB:CD"));
    QApplication::processEvents();
    QMessageBox* alert = windows.window()->findChild<OnboardingView*>()->trustAlert();
    ASSERT_NE(alert, nullptr);
    // The button is picked by position, so the trusting one has to stay first in the alert.
    alert->buttons().first()->click(); // "Vertrauen"
    QApplication::processEvents();
    // Agreeing starts the key check, and routing is answered once more before that check arrives
    // at the console.
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 1);
    console.checks[0].done(QList<ProtectCamera>{fakeCamera("c1", "Tür"), fakeCamera("c2", "Hof")});
    QApplication::processEvents();
    ASSERT_EQ(windows.model()->step(), Step::cameras);
    // The closed alert hands the keyboard back to the wizard's window.
    windows.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(windows.window()));

    press(Qt::Key_Return);
    ASSERT_EQ(windows.model()->step(), Step::triggers) << "cameras page";
    press(Qt::Key_Return);
    ASSERT_EQ(windows.model()->step(), Step::travel) << "triggers page";
    press(Qt::Key_Return);
    // processEvents does not carry out deferred deletes, so they are sent explicitly; only then
    // does window() report that the wizard is gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.window(), nullptr) << "travel page: the wizard is done";
    EXPECT_EQ(settings.host, QStringLiteral("127.0.0.1"));
}

// Return presses the button that has the keyboard focus, as Space does, on
// every step; only with the focus on no button (a field, the page, the
// camera switcher) does it press the step's main button.
TEST_F(WizardKeyboardTest, ReturnPressesTheFocusedButton)
{
    // Each case runs as reach, prepare, Tab to the control, Return, then a look at the step and at
    // what else happened. An empty prepare or did is skipped.
    struct Case {
        const char* what;
        Step step;
        // Cameras the console lists for the cameras and the detections.
        int cameras;
        // Brings the step into the state the case needs, once it shows.
        std::function<void()> prepare;
        // The object name of the control Tab goes to.
        QString control;
        // The step shown after Return; none when the wizard ended.
        std::optional<Step> after;
        // What else Return did.
        std::function<bool(const OnboardingModel&)> did;
    };
    // Tells Zurück apart from the main button where both could leave the page: a main button
    // pressed on the key step would leave a routing request behind.
    const auto nothingSent = [this](const OnboardingModel&) {
        return console.checks.isEmpty() && console.probes.isEmpty() && routing.resolves.isEmpty();
    };
    // The expected values build on the starting choice. With c0 and c1 listed both are selected,
    // so Return on the tile of c1 leaves just c0. The arrow case lists five cameras because the
    // arrows belong to the drop-down, which replaces the segments above four.
    const Case cases[] = {
        {"Zurück on the console step", Step::console, 0, {}, QStringLiteral("back"), Step::welcome, nothingSent},
        {"a found console",
         Step::console,
         0,
         {},
         QStringLiteral("192.168.1.3"),
         Step::console,
         [](const OnboardingModel& model) {
             // The console must come from the list: the typed address stays empty.
             return model.selectedHost() == QStringLiteral("192.168.1.3") && model.manualHost().isEmpty();
         }},
        {"Zurück on the key step", Step::key, 0, {}, QStringLiteral("back"), Step::console, nothingSent},
        {"Neuem Zertifikat vertrauen", Step::key, 0,
         [this] {
             // The focus is still in the key field, so this Return presses the main button and
             // starts a check. Answering it with a changed certificate brings up the trust button.
             press(Qt::Key_Return);
             routing.answerAll();
             ASSERT_EQ(console.checks.size(), 1);
             console.checks.takeFirst().done(ProtectError::certificateChanged());
             QApplication::processEvents();
         },
         QStringLiteral("trust"), Step::key,
         [this](const OnboardingModel& model) {
             // Trusting has to fetch the new certificate first, so one probe is expected and no
             // camera check yet.
             routing.answerAll();
             return model.probing() && console.probes.size() == 1 && console.checks.isEmpty();
         }},
        {"Zurück on the cameras step", Step::cameras, 2, {}, QStringLiteral("back"), Step::key, nothingSent},
        {"a camera's tile",
         Step::cameras,
         2,
         {},
         QStringLiteral("c1"),
         Step::cameras,
         [](const OnboardingModel& model) { return model.selectedCameraIds() == QSet<QString>{QStringLiteral("c0")}; }},
        {"Erneut laden without cameras",
         Step::cameras,
         0,
         {},
         QStringLiteral("reload"),
         Step::cameras,
         [this](const OnboardingModel& model) { return model.checking() && routing.resolves.size() == 1; }},
        {"Zurück on the detections step", Step::triggers, 2, {}, QStringLiteral("back"), Step::cameras, nothingSent},
        {"a detection's chip",
         Step::triggers,
         2,
         {},
         QStringLiteral("motion"),
         Step::triggers,
         [](const OnboardingModel& model) {
             // Person was already on for c0, and Return on the motion chip adds motion to it.
             return model.triggersFor(QStringLiteral("c0")) == TriggerKindSet{TriggerKind::motion, TriggerKind::person};
         }},
        {"the arrow to the next camera",
         Step::triggers,
         5,
         {},
         QStringLiteral("nextCamera"),
         Step::triggers,
         [](const OnboardingModel& model) { return model.currentTriggerCamera()->id == QStringLiteral("c1"); }},
        {"the camera switcher, no button", Step::triggers, 2, {}, QStringLiteral("switcher"), Step::travel, {}},
        {"Später on the last step", Step::travel, 2, {}, QStringLiteral("later"), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reach(c.step, c.cameras);
        // A failed ASSERT inside reach ends only reach, so the step is checked again before the
        // case goes on.
        ASSERT_EQ(windows.model()->step(), c.step);
        if (c.prepare)
            c.prepare();
        // Drops what reach and prepare left behind, so that did sees only the requests caused by
        // the Return below.
        console.checks.clear();
        console.probes.clear();
        ASSERT_TRUE(tabTo(c.control));
        press(Qt::Key_Return);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The window is already gone, so there is nothing to close. The clean-up at the end of the
        // loop is skipped too, which is why the case that ends the wizard stands last in the
        // table.
        if (!c.after) {
            EXPECT_EQ(windows.window(), nullptr) << "the wizard is still open";
            continue;
        }
        ASSERT_NE(windows.window(), nullptr) << "the wizard ended";
        EXPECT_EQ(windows.model()->step(), *c.after);
        if (c.did) {
            EXPECT_TRUE(c.did(*windows.model()));
        }
        windows.window()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Requests of the closed wizard would otherwise be answered in place of those of the next
        // one, as the helpers take the oldest first.
        console.scans.clear();
        console.checks.clear();
        console.probes.clear();
        routing.resolves.clear();
    }
}

TEST_F(WizardKeyboardTest, TheConsoleStepRefusesAnAddressThatNamesNoMachine)
{
    struct Case {
        const char* address;
        bool tunnel;
        bool usable;
    };
    // Both verdicts occur with and without the tunnel, so the setting must not sway them. A scheme
    // and a port are accepted with https, while a path, another scheme, a space, a leading hyphen
    // or a number above 255 in an IPv4 address is refused.
    const Case cases[] = {
        {"konsole!!", false, false},
        {"192.168.1.300", false, false},
        {"ftp://192.168.1.1", false, false},
        {"zwei worte", true, false},
        {"https://192.168.1.1/pfad", false, false},
        {"-konsole.local", false, false},
        {"192.168.1.1", false, true},
        {"konsole.local", true, true},
        {"[fe80::1]", false, true},
        {"https://Konsole.example:8443", false, true},
    };
    for (const Case& c : cases) {
        const QString address = QString::fromUtf8(c.address);
        // Asks the check directly as well, so that the page and the check are held to the same
        // verdict.
        EXPECT_EQ(ConsoleHostCheck::isUsable(address), c.usable) << c.address;

        settings.tunnel = c.tunnel;
        open(Step::welcome);
        press(Qt::Key_Return);
        answerScan({});
        type(address);
        press(Qt::Key_Return);
        if (c.usable) {
            EXPECT_EQ(windows.model()->step(), Step::key) << c.address;
        } else {
            EXPECT_EQ(windows.model()->step(), Step::console) << c.address;
            auto* error = shown<KitLabel>(QStringLiteral("error"));
            ASSERT_NE(error, nullptr) << c.address;
            EXPECT_EQ(error->text(), QStringLiteral("⚠ Die Adresse der Konsole ist ungültig.")) << c.address;
            // The refusal comes before any request to the console.
            EXPECT_TRUE(console.checks.isEmpty() && console.probes.isEmpty()) << c.address;
            // A new address takes the refusal away.
            type(QStringLiteral("x"));
            EXPECT_EQ(shown<KitLabel>(QStringLiteral("error")), nullptr) << c.address;
        }
        windows.window()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        console.scans.clear();
    }
}

TEST_F(WizardKeyboardTest, TheSearchTitleEndsWithTheSearch)
{
    open(Step::welcome);
    press(Qt::Key_Return);
    auto* title = shown<KitLabel>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Wir suchen deine Konsole …"));
    // The same label is read before and after the answer, so its text has to change in place.
    answerScan({});
    EXPECT_NE(title->text(), QStringLiteral("Wir suchen deine Konsole …")) << "the search is over";
    EXPECT_EQ(title->text(), QStringLiteral("Keine Konsole gefunden"));
}

TEST_F(WizardKeyboardTest, UpToFourCamerasStandSideBySideMoreInADropDown)
{
    // Four is the last count with segments and five the first with a drop-down; one is the
    // smallest list.
    for (const int count : {1, 4, 5}) {
        settings.host = QStringLiteral("127.0.0.1");
        settings.apiKey = QStringLiteral("secret");
        settings.fingerprint = QStringLiteral("AB:CD");
        open(Step::triggers);
        routing.answerAll();
        QList<ProtectCamera> cameras;
        for (int index = 0; index < count; ++index)
            cameras.append(fakeCamera(QStringLiteral("c%1").arg(index), QStringLiteral("Kamera %1").arg(index)));
        ASSERT_FALSE(console.checks.isEmpty()) << count;
        // The newest check belongs to the wizard of this round.
        console.checks.takeLast().done(cameras);
        QApplication::processEvents();
        // Opened at the detections, the wizard still stops at the cameras once they are listed,
        // and Return takes it on.
        ASSERT_EQ(windows.model()->step(), Step::cameras) << count;
        press(Qt::Key_Return);
        ASSERT_EQ(windows.model()->step(), Step::triggers) << count;

        auto* segments = shown<TokenSegmented>(QStringLiteral("switcher"));
        auto* dropDown = shown<QComboBox>(QStringLiteral("switcher"));
        if (count <= 4) {
            ASSERT_NE(segments, nullptr) << count;
            EXPECT_EQ(dropDown, nullptr) << count;
            EXPECT_EQ(segments->segmentRects().size(), count);
            EXPECT_EQ(segments->selectedIndex(), 0);
            // Picks the last segment: c0 for one camera, c3 for four.
            segments->choose(count - 1);
            EXPECT_EQ(windows.model()->currentTriggerCamera()->id, QStringLiteral("c%1").arg(count - 1));
        } else {
            EXPECT_EQ(segments, nullptr) << count;
            ASSERT_NE(dropDown, nullptr) << count;
            EXPECT_EQ(dropDown->count(), count);
            // The arrows beside it walk the cameras, never past either end.
            auto* previous = shown<QAbstractButton>(QStringLiteral("previousCamera"));
            auto* next = shown<QAbstractButton>(QStringLiteral("nextCamera"));
            ASSERT_NE(previous, nullptr);
            ASSERT_NE(next, nullptr);
            EXPECT_FALSE(previous->isEnabled()) << "on the first camera";
            // With five cameras, four clicks lead from c0 to c4. Model and drop-down are compared
            // after each, so neither can run ahead of the other.
            for (int index = 1; index < count; ++index) {
                ASSERT_TRUE(next->isEnabled()) << index;
                next->click();
                QApplication::processEvents();
                EXPECT_EQ(windows.model()->currentTriggerCamera()->id, QStringLiteral("c%1").arg(index));
                EXPECT_EQ(dropDown->currentIndex(), index);
            }
            EXPECT_FALSE(next->isEnabled()) << "on the last camera";
            ASSERT_TRUE(previous->isEnabled());
            // One step back from c4 gives c3, and the next arrow has to come back on.
            previous->click();
            QApplication::processEvents();
            EXPECT_EQ(windows.model()->currentTriggerCamera()->id, QStringLiteral("c%1").arg(count - 2));
            EXPECT_TRUE(next->isEnabled());
        }
        windows.window()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        console.checks.clear();
    }
}

} // namespace
