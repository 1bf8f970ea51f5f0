/*
 * Takes the real wizard window through its pages by clicking widgets found by object name, while
 * fakes stand in for the console, the router and the settings. present() opens the window with a
 * model from the factory; the tests answer the router and the console by hand in between and then
 * look at both the model and what the page shows. Page changes and deletions go through Qt's event
 * loop, so events have to be processed before a widget is looked up.
 */
#include "OnboardingFakes.h"

#include "Views/Kit/TokenSegmented.h"
#include "Views/Onboarding/OnboardingView.h"
#include "Views/Onboarding/OnboardingWindow.h"
#include "Views/Onboarding/TriggerChips.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Step = OnboardingModel::Step;

class OnboardingWindowTest : public ::testing::Test {
protected:
    // The members below are built before SetUp() runs, so building them must not rely on the
    // application made here. The window comes later, with present().
    void SetUp() override { ScreenGrab::ensureApplication(); }

    // Finds the widget of that name on the page now shown, or null when there is no window or no
    // such widget. Events are processed first, so that a page changed just before is in place.
    // isVisibleTo() asks whether the widget would show along with its window, and so tells the
    // current page from one left behind that uses the same names, such as "primary".
    template <typename T = QAbstractButton>
    T* find(const QString& name) const
    {
        QApplication::processEvents();
        if (!windows.window())
            return nullptr;
        // The page left behind lingers hidden until the event loop deletes it.
        for (T* widget : windows.window()->findChildren<T*>(name)) {
            if (widget->isVisibleTo(windows.window()))
                return widget;
        }
        return nullptr;
    }

    // Clicking a disabled button does nothing in Qt, so that is made a failure here rather than a
    // later surprise. A failed ASSERT leaves only this helper; the test that called it runs on.
    void click(const QString& name)
    {
        QAbstractButton* button = find(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
        QApplication::processEvents();
    }

    // Each member is built from the ones above it, so the order must stay: fakes, factory, window.
    FakeOnboardingConsole console;
    FakeOnboardingRouting routing;
    FakeOnboardingSettings settings;
    OnboardingModelFactory models{console, routing, settings};
    OnboardingWindow windows{models};
};

TEST_F(OnboardingWindowTest, NewUserGoesThroughEveryPageToTheSettings)
{
    windows.present(Step::welcome);
    ASSERT_NE(windows.window(), nullptr);
    EXPECT_EQ(windows.window()->windowTitle(), QStringLiteral("Nevrel einrichten"));
    // The view stays the same while its pages change, so this pointer is used up to the last page.
    auto* view = windows.window()->findChild<OnboardingView*>();
    EXPECT_EQ(view->dotsLabel(), QStringLiteral("Schritt 1 von 6"));

    click("primary");
    ASSERT_EQ(console.scans.size(), 1);
    EXPECT_FALSE(find("primary")->isEnabled()) << "no address yet";
    console.scans[0](
        {DiscoveredConsole{QStringLiteral("127.0.0.1"), std::nullopt, std::nullopt, QStringLiteral("Konsole")}});
    // A console found by the scan gets a button named after its address.
    click("127.0.0.1");
    click("primary");
    EXPECT_EQ(windows.model()->step(), Step::key);

    // "key" names the field as a whole; the line edit that takes the text is a child of it.
    QLineEdit* key = find<QWidget>("key")->findChild<QLineEdit*>();
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(find("primary")->isEnabled()) << "no key yet";
    key->insert(QStringLiteral("secret")); // as typed: emits textEdited
    click("primary");
    EXPECT_EQ(find("primary")->text(), QStringLiteral("Prüfe …")) << "busy while the router looks for a way";
    routing.answerAll();
    ASSERT_EQ(console.probes.size(), 1);
    EXPECT_EQ(find("primary")->text(), QStringLiteral("Prüfe …"));
    // The answer opens the trust alert without blocking, so the test can go on to read it and
    // click its button.
    console.probes[0].done(QStringLiteral("AB:CD"));
    QApplication::processEvents();
    QMessageBox* alert = view->trustAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->informativeText().endsWith(QStringLiteral("\n\nAB:CD")));
    alert->buttons().first()->click(); // "Vertrauen"
    QApplication::processEvents();
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 1);
    // c2 is not connected and is therefore not preselected: the button counts one camera until the
    // click on c2 makes it two.
    console.checks[0].done(QList<ProtectCamera>{fakeCamera("c1", "Tür"), fakeCamera("c2", "Hof", false)});
    QApplication::processEvents();
    EXPECT_EQ(windows.model()->step(), Step::cameras);
    EXPECT_EQ(find("primary")->text(), QStringLiteral("Weiter mit 1 Kameras"));
    click("c2");
    EXPECT_EQ(find("primary")->text(), QStringLiteral("Weiter mit 2 Kameras"));
    click("primary");
    EXPECT_EQ(windows.model()->step(), Step::triggers);

    auto* chips = windows.window()->findChild<TriggerChips*>();
    ASSERT_NE(chips, nullptr);
    EXPECT_EQ(chips->chip(TriggerKind::ring), nullptr) << "only kinds the camera has switched on";
    ASSERT_NE(chips->chip(TriggerKind::motion), nullptr);
    // Person is on by default, so switching on motion gives both kinds.
    chips->chip(TriggerKind::motion)->click();
    EXPECT_EQ(windows.model()->triggersFor("c1"), (TriggerKindSet{TriggerKind::person, TriggerKind::motion}));
    click("primary");
    EXPECT_EQ(windows.model()->step(), Step::travel);
    EXPECT_EQ(view->dotsLabel(), QStringLiteral("Schritt 6 von 6"));
    click("primary"); // "Fertig"
    // The wizard closes once the keychain took the key.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        // Deferred deletions are not sure to be handled by processing events alone, so they are
        // sent by hand in each pass until the window is gone.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return windows.window() == nullptr;
    })) << "the finished wizard is released";
    EXPECT_EQ(settings.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(settings.fingerprint, QStringLiteral("AB:CD"));
    EXPECT_EQ(settings.apiKey, QStringLiteral("secret"));
    EXPECT_EQ(settings.consoleName, QStringLiteral("Konsole"));
    ASSERT_EQ(settings.entries.size(), 2);
    EXPECT_EQ(routing.reconnects, 1);

    // The wizard opened after that is a new one: it takes the address from the settings but none
    // of the cameras picked before.
    windows.present(Step::key);
    EXPECT_EQ(windows.model()->step(), Step::key);
    EXPECT_EQ(windows.model()->selectedHost(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(windows.model()->cameras().isEmpty()) << "a fresh model";
}

// present() on an open wizard keeps the window and the page. The step asked for is ignored, so the
// person stays on the console page instead of being thrown to the key page.
TEST_F(OnboardingWindowTest, OpenWizardKeepsItsPage)
{
    windows.present(Step::welcome);
    QWidget* first = windows.window();
    click("primary");
    windows.present(Step::key);
    EXPECT_EQ(windows.window(), first);
    EXPECT_EQ(windows.model()->step(), Step::console);
    windows.window()->close();
    // close() releases the window through a deferred deletion, which has to be sent before
    // window() is null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.window(), nullptr);
}

TEST_F(OnboardingWindowTest, StartAtCamerasChecksTheStoredConsole)
{
    settings.host = QStringLiteral("192.168.1.1");
    settings.fingerprint = QStringLiteral("AA");
    settings.apiKey = QStringLiteral("stored");
    windows.present(Step::cameras);
    EXPECT_EQ(windows.model()->step(), Step::key);
    // present() itself started the check, with no click needed. The stored pin belongs to the
    // stored address, so the console gets a check and no probe.
    EXPECT_TRUE(windows.model()->checking());
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 1);
    EXPECT_EQ(console.checks[0].check.apiKey, QStringLiteral("stored"));
    EXPECT_EQ(console.checks[0].check.pin, QStringLiteral("AA"));
    console.checks[0].done(QList<ProtectCamera>{fakeCamera("c1", "Tür")});
    EXPECT_EQ(windows.model()->step(), Step::cameras);
    windows.window()->close();
}

TEST_F(OnboardingWindowTest, StartAtConsoleKeepsStoredAddressAfterDiscovery)
{
    settings.host = QStringLiteral("10.0.0.5");
    windows.present(Step::console);
    EXPECT_TRUE(windows.model()->isScanning());
    console.scans[0]({DiscoveredConsole{QStringLiteral("10.0.0.9"), std::nullopt, std::nullopt, std::nullopt}});
    EXPECT_EQ(windows.model()->selectedHost(), QStringLiteral("10.0.0.5"));
    windows.window()->close();
}

// The first key check finds no camera; "Erneut laden" finds two, which the
// model preselects: the page shows a tile for each, and the tiles work.
TEST_F(OnboardingWindowTest, AReloadThatFindsCamerasShowsATileForEach)
{
    settings.host = QStringLiteral("192.168.1.1");
    settings.fingerprint = QStringLiteral("AA");
    settings.apiKey = QStringLiteral("stored");
    windows.present(Step::cameras);
    // The test sends mouse events at positions and measures tiles, so the window has to be on
    // screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.window()));
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 1);
    // takeFirst() removes the check from the list, so the one sent by the reload is again the only
    // entry. An empty list is a good answer and still leads to the cameras page.
    console.checks.takeFirst().done(QList<ProtectCamera>{});
    ASSERT_EQ(windows.model()->step(), Step::cameras);
    QAbstractButton* reload = find("reload");
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->text(), QStringLiteral("Erneut laden"));

    QTest::mouseClick(reload, Qt::LeftButton, {}, reload->rect().center());
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 1) << "the reload checks the key again";
    console.checks.takeFirst().done(QList<ProtectCamera>{fakeCamera("c1", "Tür"), fakeCamera("c2", "Hof")});
    QApplication::processEvents();

    QAbstractButton* next = find("primary");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->text(), QStringLiteral("Weiter mit 2 Kameras"));
    EXPECT_EQ(find("reload"), nullptr) << "the empty state is gone";
    // A tile can exist and count as visible while having no room in the layout, so its size is
    // checked as well.
    for (const char* id : {"c1", "c2"}) {
        QAbstractButton* tile = find(QString::fromLatin1(id));
        ASSERT_NE(tile, nullptr) << id << ": no tile";
        EXPECT_GE(tile->width(), 10) << id;
        EXPECT_GE(tile->height(), 70) << id;
    }
    QAbstractButton* first = find("c1");
    // Both cameras were preselected, so the click takes c1 off and leaves c2. The button's text
    // follows without the button being replaced: next is still the pointer from before.
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    QApplication::processEvents();
    EXPECT_EQ(windows.model()->selectedCameraIds(), QSet<QString>{QStringLiteral("c2")});
    EXPECT_EQ(next->text(), QStringLiteral("Weiter mit 1 Kameras"));
    windows.window()->close();
}

// While the chosen tab names no picked camera, the triggers page shows the
// first camera's chips and no segment of the switcher as chosen.
TEST_F(OnboardingWindowTest, TheTriggersPageChoosesNoSegmentWhileTheTabNamesNoPickedCamera)
{
    settings.host = QStringLiteral("192.168.1.1");
    settings.fingerprint = QStringLiteral("AA");
    settings.apiKey = QStringLiteral("stored");
    windows.present(Step::cameras);
    routing.answerAll();
    console.checks.takeFirst().done(QList<ProtectCamera>{fakeCamera("c1", "Tür"), fakeCamera("c2", "Hof")});
    click("primary");
    ASSERT_EQ(windows.model()->step(), Step::triggers);
    auto* switcher = find<TokenSegmented>("switcher");
    ASSERT_NE(switcher, nullptr);
    EXPECT_EQ(switcher->selectedIndex(), 0) << "the first camera, as the cameras page chose it";

    // An empty tab and an id that no camera has are treated alike: the current camera falls back
    // to the first, c1, while the switcher shows no choice.
    for (const QString& tab : {QString(), QStringLiteral("unbekannt")}) {
        SCOPED_TRACE(tab.toStdString());
        windows.model()->setTriggerTab(tab);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] {
            // The switcher is looked up afresh in each pass, since the one found earlier may have
            // been replaced when the page was updated.
            auto* shown = find<TokenSegmented>("switcher");
            return shown != nullptr && !shown->selectedIndex().has_value();
        })) << "no segment chosen";
        EXPECT_EQ(windows.model()->currentTriggerCamera()->id, QStringLiteral("c1"));
        EXPECT_NE(find<TriggerChips>(QString()), nullptr) << "the first camera's chips";
    }
    windows.window()->close();
}

} // namespace
