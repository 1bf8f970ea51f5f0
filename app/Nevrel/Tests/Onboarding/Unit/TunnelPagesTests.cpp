/*
 * Drives the tunnel settings model, the settings page and the wizard's tunnel step against one
 * FakeTunnelSetup. Tests change the fake with set(), or start an import through a drop, the file
 * panel or the clipboard, and then read the texts and visibility that result. The fake only
 * records an import; the test completes it with answer(), and as the report arrives through the
 * event loop, the checks after it wait with waitUntil. The file panel, the clipboard, the menus
 * and the clock are scripted by fixture members, so no test needs a user or the real time.
 */
#include "OnboardingFakes.h"
#include "TunnelFakes.h"

#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Onboarding/OnboardingWindow.h"
#include "Views/Tunnel/Controllers/TunnelSettingsModel.h"
#include "Views/Tunnel/ImportFeedbackView.h"
#include "Views/Tunnel/OnboardingTunnelStep.h"
#include "Views/Tunnel/TunnelSettingsView.h"
#include "Views/Tunnel/WireGuardDropZone.h"

#include "FakeClock.h"
#include "ScreenGrab.h"
#include "Support/ScriptedMenuRunner.h"
#include "TestEventLoop.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Shared by the oversized file test and the feedback table, so both expect the same sentence.
const QString tooLarge = QStringLiteral("Die Datei ist zu groß für eine WireGuard-Konfiguration.");

// Builds an accepted import as the importer would report it. Without a warning the feedback names
// the endpoint; with one it shows the warning instead.
TunnelImporter::Outcome outcome(const QString& endpoint, std::optional<QString> warning = std::nullopt)
{
    return {fakeSummary(endpoint), std::move(warning)};
}

// Holds what the pages borrow. Derived fixtures pass setup, menus and the clock on and sources()
// captures this, so these members belong in the base: base members are built before the derived
// ones and destroyed after them.
class TunnelPagesTest : public ::testing::Test {
protected:
    // Before the pages the derived fixtures hold are built.
    TunnelPagesTest() { ScreenGrab::ensureApplication(); }
    // A fatal failure in SetUp skips the test body, so no test writes into a missing directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Returns the full path. The QFile is closed when the function returns, so the bytes are on
    // disk before a caller imports the file.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Stores an automatic tunnel without a file name or last connection, which is why pages show a
    // dash and "noch nie" afterwards. The change goes through set() so that a page built earlier,
    // like the fixture's view, follows it.
    void configure()
    {
        setup.set(
            [](FakeTunnelSetup& s) { s.stored = TunnelRecord(TunnelMode::automatic, std::nullopt, fakeSummary()); });
    }

    // The lambdas read picked and clipboard when they are called, so a test may change either
    // after the page was built. Every opening of the panel is counted, a cancelled one too.
    WireGuardImport::Sources sources()
    {
        return {[this] {
                    ++picks;
                    return picked;
                },
                [this] { return clipboard; }};
    }

    QTemporaryDir dir;
    FakeTunnelSetup setup;
    ScriptedMenuRunner menus;
    // Empty stands for a cancelled file panel.
    std::optional<QString> picked;
    int picks = 0;
    QString clipboard;
    FakeClock clock;
};

// --- Controller ---------------------------------------------------------

class TunnelSettingsModelTest : public TunnelPagesTest {
protected:
    // The model below is built from import, so import has to come first. The UTC zone keeps the
    // day and hour texts the same on every machine.
    WireGuardImport import{setup, sources()};
    TunnelSettingsModel model{setup, import, clock.function(), QTimeZone::utc()};
};

TEST_F(TunnelSettingsModelTest, StatusFollowsModeRouteAndRunState)
{
    // The rows fix the order of precedence. Off wins even over a failed tunnel on the tunnel
    // route, and a failure wins over the direct route. After that the route decides: a running
    // tunnel reads "Bereit" on the direct route but "Verbunden" on the tunnel route.
    const struct {
        TunnelMode mode;
        ProtectRoute route;
        TunnelRunState state;
        QString title;
        QString detail;
    } rows[] = {
        {TunnelMode::off, ProtectRoute::tunnel, TunnelRunState::failed(QStringLiteral("kaputt")), QStringLiteral("Aus"),
         QStringLiteral("Die App verbindet sich nur direkt mit der Konsole.")},
        {TunnelMode::automatic, ProtectRoute::direct, TunnelRunState::failed(QStringLiteral("Port belegt")),
         QStringLiteral("Tunnel startet nicht"), QStringLiteral("Port belegt")},
        {TunnelMode::automatic, ProtectRoute::direct, TunnelRunState::up(), QStringLiteral("Bereit · gerade zu Hause"),
         QStringLiteral("Der Tunnel springt an, sobald die Konsole nicht direkt erreichbar ist.")},
        {TunnelMode::always, ProtectRoute::tunnel, TunnelRunState::starting(), QStringLiteral("Verbinde · unterwegs"),
         QStringLiteral("Der Tunnel wird aufgebaut …")},
        {TunnelMode::always, ProtectRoute::tunnel, TunnelRunState::up(), QStringLiteral("Verbunden · unterwegs"),
         QStringLiteral("Die App erreicht deine Konsole über den Tunnel.")},
        {TunnelMode::automatic, ProtectRoute::tunnel, TunnelRunState::down(),
         QStringLiteral("Keine Verbindung · unterwegs"),
         QStringLiteral("Die Gegenstelle antwortet nicht. Prüfe Internet und Port-Weiterleitung.")},
    };
    for (const auto& row : rows) {
        // The fields are written directly, without set(), so the check holds only if status()
        // reads the setup afresh at each call.
        setup.stored.mode = row.mode;
        setup.currentRoute = row.route;
        setup.state = row.state;
        EXPECT_EQ(model.status(), (TunnelText::Status{row.title, row.detail})) << row.title.toStdString();
    }
}

TEST_F(TunnelSettingsModelTest, DetailsWithoutFileNameOrLastConnection)
{
    configure();
    EXPECT_TRUE(model.hasConfiguration());
    // configure() stores no file name, and the dash stands in for it.
    EXPECT_EQ(model.fileNameText(), QStringLiteral("–"));
    EXPECT_EQ(model.endpoint(), QStringLiteral("vpn.example.net:51820"));
    EXPECT_EQ(model.lastConnectionText(), QStringLiteral("noch nie"));

    // The clock stands at 2023-03-08 20:26:40 UTC.
    const struct {
        // Counted back from 20:26:40 on 8 March: 3600 s gives 19:26 the same day, 86400 s gives
        // 20:26 on 7 March and so "gestern", and three days give 5 March, which is written as a
        // date. The seconds are dropped.
        double secondsAgo;
        NetworkKind via;
        QString text;
    } rows[] = {
        {3600, NetworkKind::wifi, QStringLiteral("heute, 19:26 · über WLAN")},
        {86400, NetworkKind::cellular, QStringLiteral("gestern, 20:26 · über Mobilfunk")},
        {3 * 86400, NetworkKind::other, QStringLiteral("05.03., 20:26 · über Netzwerk")},
    };
    for (const auto& row : rows) {
        // Replaces just the last connection; the rest of the record stays as configure() left it.
        setup.stored.lastConnection = TunnelLastConnection{clock.now().addingSeconds(-row.secondsAgo), row.via};
        EXPECT_EQ(model.lastConnectionText(), row.text);
    }
}

TEST_F(TunnelSettingsModelTest, TestButtonAndResultLine)
{
    configure();
    EXPECT_EQ(model.testButtonTitle(), QStringLiteral("Jetzt testen"));
    model.test();
    EXPECT_EQ(setup.tests, 1);

    // The fake does not start a test by itself, so the running state is set by hand.
    setup.set([](FakeTunnelSetup& s) { s.testing = true; });
    EXPECT_EQ(model.testButtonTitle(), QStringLiteral("Teste …"));
    EXPECT_FALSE(model.canTest());
    model.test();
    EXPECT_EQ(setup.tests, 1) << "no second test while one runs";
    // No line while the test runs; the button title alone tells the state.
    EXPECT_FALSE(model.testLine());

    // The end of the test and its outcome go in with one set(), so the model never sees a finished
    // test without a result.
    setup.set([](FakeTunnelSetup& s) {
        s.testing = false;
        s.outcome = TunnelTestOutcome::ok();
    });
    ASSERT_TRUE(model.testLine());
    EXPECT_EQ(model.testLine()->text, QStringLiteral("Tunnel funktioniert – deine Konsole antwortet."));
    EXPECT_TRUE(model.testLine()->ok);
    // The outcome carries the endpoint, and the text has to name it: "vpn:51820" turns up in the
    // sentence unchanged.
    setup.set([](FakeTunnelSetup& s) { s.outcome = TunnelTestOutcome::noHandshake(QStringLiteral("vpn:51820")); });
    EXPECT_EQ(model.testLine()->text,
              QStringLiteral("Keine Antwort von vpn:51820. Prüfe Adresse und Port-Weiterleitung."));
    EXPECT_FALSE(model.testLine()->ok);
}

TEST_F(TunnelSettingsModelTest, ReplaceKeepsFeedbackOnCancelAndRemoveClearsIt)
{
    configure();
    model.setFeedback(ImportFeedback::imported(QStringLiteral("a:1")));
    // Index 0 is the file panel and index 1 the clipboard, in the order of the import menu.
    model.replace(0); // panel cancelled
    // One turn of the loop gives a wrongly posted report the chance to arrive before the feedback
    // is compared.
    QApplication::processEvents();
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(model.feedback(), ImportFeedback::imported(QStringLiteral("a:1")));

    model.replace(1); // empty clipboard
    // An empty clipboard is not stopped on the page. It goes to the setup as empty data under the
    // label for pasted text, and the refusal comes back as the answer.
    ASSERT_EQ(setup.imports.size(), 1);
    EXPECT_EQ(setup.imports[0].fileName, QStringLiteral("Eingefügte Konfiguration"));
    EXPECT_TRUE(setup.imports[0].data.isEmpty());
    setup.answer(TunnelImporter::Failure::file(WireGuardFile::Problem::empty));
    // The old feedback is still there, so the pointer can be read at once, and the wait has to
    // look for the change of kind, not for a value.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return model.feedback()->kind == ImportFeedback::Kind::failed; }));
    EXPECT_EQ(model.feedback()->line(), QStringLiteral("Die Datei ist leer."));

    // Puts a result in place first, so that its disappearance on removal can be seen.
    setup.outcome = TunnelTestOutcome::ok();
    model.remove();
    EXPECT_EQ(setup.removals, 1);
    EXPECT_FALSE(model.feedback());
    EXPECT_FALSE(model.testLine());
    EXPECT_FALSE(model.hasConfiguration());
    // Removing deletes the configuration but leaves the chosen mode as it was.
    EXPECT_EQ(model.mode(), TunnelMode::automatic);
}

TEST_F(TunnelSettingsModelTest, OversizedFilesNeverReachTheImport)
{
    std::optional<ImportFeedback> got;
    QObject context;
    import.importFile(write(QStringLiteral("big.conf"), QByteArray(200000, '#')), &context,
                      [&](const ImportFeedback& feedback) { got = feedback;
});
ASSERT_TRUE(TestEventLoop::waitUntil([&] { return got.has_value(); }));
// 200000 bytes are over the limit of 65536, so the refusal comes from the file reading and the
// setup is never asked.
EXPECT_EQ(*got, ImportFeedback::failed(tooLarge));
EXPECT_TRUE(setup.imports.isEmpty());

import.importFile(write(QStringLiteral("edge.conf"), QByteArray(65536, '#')), &context, [](const ImportFeedback&){});
// The limit itself still passes. No loop turn lies between the call and this check, so an accepted
// file reaches the setup within importFile().
ASSERT_EQ(setup.imports.size(), 1);
EXPECT_EQ(setup.imports[0].data.size(), 65536);
EXPECT_EQ(setup.imports[0].fileName, QStringLiteral("edge.conf"));
} // namespace

// Feedback is a plain value here, so the test needs neither the fixture nor a page.
TEST(ImportFeedbackTest, LineToolTipAndTunnelStepFallback)
{
    const QString warning = QStringLiteral("Achtung: Konsole 10.0.0.5 liegt nicht in „AllowedIPs“.");
    const struct {
        ImportFeedback feedback;
        QString line;
        QString toolTip;
        // True only for an import without a warning. With a warning the import was accepted as
        // well, but the warning takes the place of the endpoint in both texts and the line does
        // not count as a success.
        bool success;
    } rows[] = {
        {ImportFeedback::imported(QStringLiteral("vpn:51820")), QStringLiteral("Passt. Gegenstelle: vpn:51820"),
         QStringLiteral("Gegenstelle: vpn:51820"), true},
        {ImportFeedback::imported(QStringLiteral("vpn:51820"), warning), warning, warning, false},
        {ImportFeedback::failed(tooLarge), tooLarge, tooLarge, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.feedback.line(), row.line);
        EXPECT_EQ(row.feedback.toolTip(), row.toolTip);
        EXPECT_EQ(row.feedback.isSuccessLine(), row.success);
    }
    // The warning is part of the comparison, so two imports of the same endpoint can differ.
    EXPECT_NE(ImportFeedback::imported(QStringLiteral("a")), ImportFeedback::imported(QStringLiteral("a"), warning));

    const TunnelRecord none;
    const TunnelRecord stored(TunnelMode::automatic, QStringLiteral("wg.conf"), fakeSummary(QStringLiteral("old:1")));
    const ImportFeedback failed = ImportFeedback::failed(QStringLiteral("Die Datei ist leer."));
    // The step shows the first thing it has: fresh feedback, then the stored endpoint worded like
    // a successful import, then nothing. A failure therefore stays visible even though an older
    // configuration is stored.
    EXPECT_EQ(ImportFeedback::forTunnelStep(std::nullopt, none), std::nullopt);
    EXPECT_EQ(ImportFeedback::forTunnelStep(std::nullopt, stored), ImportFeedback::imported(QStringLiteral("old:1")));
    EXPECT_EQ(ImportFeedback::forTunnelStep(failed, stored), failed);
}

// --- Settings page ------------------------------------------------------

class TunnelSettingsViewTest : public TunnelPagesTest {
protected:
    // Built for each test from the base members, with nothing configured yet, so a test starts on
    // the empty state unless it calls configure().
    TunnelSettingsView view{TunnelSettingsView::Services{setup, sources(), clock.function()}, menus};

    // isVisibleTo() tells whether the widget would be seen if the view were shown, so the tests
    // can check the layout without opening the view.
    bool shown(const QWidget* widget) const { return widget->isVisibleTo(&view); }
};

TEST_F(TunnelSettingsViewTest, EmptyStateShowsTheDropZoneAndTheGuideLinkOnly)
{
    EXPECT_TRUE(shown(view.emptyState()));
    EXPECT_TRUE(shown(view.dropZone()));
    EXPECT_TRUE(shown(view.guideButton()));
    // A braced list in a range-for needs one element type, hence the casts to QWidget*.
    for (const QWidget* hidden : {view.statusCard(), view.detailsCard(), static_cast<QWidget*>(view.testButton()),
                                  static_cast<QWidget*>(view.modeField()), static_cast<QWidget*>(view.removeButton()),
                                  static_cast<QWidget*>(view.feedbackView()), static_cast<QWidget*>(view.testLine())})
        EXPECT_FALSE(shown(hidden)) << hidden->objectName().toStdString();

    // A drop of several files imports the first one only.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(write(QStringLiteral("first.conf"), "x")),
                  QUrl::fromLocalFile(write(QStringLiteral("second.conf"), "y"))});
    // Calls the drop handling directly, without a drop event. The result says whether the data was
    // taken.
    EXPECT_TRUE(view.dropZone()->takeDrop(data));
    ASSERT_EQ(setup.imports.size(), 1);
    EXPECT_EQ(setup.imports[0].fileName, QStringLiteral("first.conf"));
    setup.answer(outcome(QStringLiteral("vpn.example.net:51820")));
    // The import's answer is what switches the page, so the configured layout is checked only
    // after the feedback has appeared.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return shown(view.feedbackView()); }));
    EXPECT_TRUE(shown(view.statusCard())) << "the page switches to the configured layout";
    EXPECT_FALSE(shown(view.emptyState()));
    EXPECT_EQ(view.feedbackView()->label()->text(), QStringLiteral("Passt. Gegenstelle: vpn.example.net:51820"));
    EXPECT_TRUE(shown(view.feedbackView()->checkMark()));
    // The answer itself holds no file name; the page shows the one that was handed over with the
    // import.
    EXPECT_EQ(view.fileName()->text(), QStringLiteral("first.conf"));

    QMimeData text;
    text.setText(QStringLiteral("[Interface]"));
    EXPECT_FALSE(view.dropZone()->takeDrop(text)) << "only files are taken";
}

// Sends the drag events straight to the zone. sendEvent() returns after the handler has run, so
// the state can be read at once, without a turn of the loop.
TEST_F(TunnelSettingsViewTest, HoveringFilesMarksTheDropZone)
{
    WireGuardDropZone* zone = view.dropZone();
    QMimeData text;
    text.setText(QStringLiteral("[Interface]"));
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &textEnter);
    // A drag with text only has to be left unaccepted and unmarked, as takeDrop() would turn it
    // away too.
    EXPECT_FALSE(textEnter.isAccepted());
    EXPECT_FALSE(zone->isTargeted());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(write(QStringLiteral("wg.conf"), "x"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone->isTargeted());
    // Leaving without a drop has to clear the mark, or the zone would stay highlighted.
    QDragLeaveEvent leave;
    QApplication::sendEvent(zone, &leave);
    EXPECT_FALSE(zone->isTargeted());
    EXPECT_EQ(zone->accessibleName(), QStringLiteral("WireGuard-Datei hier ablegen"));
    EXPECT_EQ(zone->accessibleDescription(),
              QStringLiteral("Öffnet die Dateiauswahl. Rechtsklick: aus der Zwischenablage einfügen."));
}

TEST_F(TunnelSettingsViewTest, ConfiguredPageChoosesModeTestsAndRemoves)
{
    configure();
    EXPECT_TRUE(shown(view.statusCard()));
    EXPECT_EQ(view.statusTitle()->text(), QStringLiteral("Bereit · gerade zu Hause"));
    EXPECT_EQ(view.fileName()->text(), QStringLiteral("–"));
    EXPECT_EQ(view.lastConnection()->text(), QStringLiteral("noch nie"));
    EXPECT_EQ(view.modeField()->currentTitle(), QStringLiteral("Automatisch"));

    // The mode already shown, then another.
    for (int index : {0, 2}) {
        // The script answers the menu in place of a user by returning the index of the chosen
        // entry.
        menus.script = [index](QMenu&, const QPoint&, std::optional<int>) { return index; };
        view.modeField()->present();
    }
    // Choosing the mode already shown is passed on as well, so the setup sees two choices and not
    // one.
    EXPECT_EQ(setup.chosenModes, (QList<TunnelMode>{TunnelMode::automatic, TunnelMode::off}));
    EXPECT_EQ(view.statusTitle()->text(), QStringLiteral("Aus"));

    view.testButton()->click();
    EXPECT_EQ(setup.tests, 1);
    setup.set([](FakeTunnelSetup& s) { s.testing = true; });
    EXPECT_EQ(view.testButton()->text(), QStringLiteral("Teste …"));
    // The button is disabled as well as renamed, so a second click cannot start another test.
    EXPECT_FALSE(view.testButton()->isEnabled());
    setup.set([](FakeTunnelSetup& s) {
        s.testing = false;
        s.outcome = TunnelTestOutcome::otherDevice();
    });
    EXPECT_TRUE(shown(view.testLine()));
    // Any result that is not a success is meant to stand out. The colour is resolved for the label
    // itself, the same widget whose colour is compared.
    EXPECT_EQ(view.testLine()->currentColour(), ThemeResolver::systemOrange(view.testLine()));

    // "Ersetzen …" offers the two ways; the clipboard fails.
    QStringList offered;
    // Records the offered titles and then picks entry 1, the clipboard. The last argument is empty
    // for this menu.
    menus.script = [&offered](QMenu& menu, const QPoint&, std::optional<int> over) -> std::optional<int> {
        for (QAction* action : menu.actions())
            offered.append(action->text());
        EXPECT_FALSE(over);
        return 1;
    };
    view.replaceButton()->click();
    // The page takes its titles from the same list that the import indexes refer to, so the order
    // here decides what index 1 means.
    EXPECT_EQ(offered, WireGuardImport::menuTitles());
    setup.answer(TunnelImporter::Failure::file(WireGuardFile::Problem::empty));
    // This is the first feedback of the test, so waiting for the line to appear is enough.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return shown(view.feedbackView()); }));
    EXPECT_EQ(view.feedbackView()->label()->currentColour(), ThemeResolver::systemOrange(view.feedbackView()->label()));

    view.removeButton()->click();
    // The click returns while the question is still open, so the box can be read and answered from
    // here.
    QMessageBox* confirm = view.removeConfirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Tunnel entfernen?"));
    EXPECT_EQ(confirm->informativeText(), QStringLiteral("Die WireGuard-Datei wird aus dem Schlüsselbund gelöscht. "
                                                         "Unterwegs ist die Konsole dann nicht mehr erreichbar."));
    QAbstractButton* remove = nullptr;
    // The order of message box buttons depends on the platform, so the button is looked up by its
    // text.
    for (QAbstractButton* button : confirm->buttons()) {
        if (button->text() == QStringLiteral("Entfernen"))
            remove = button;
    }
    ASSERT_NE(remove, nullptr);
    remove->click();
    // Lets everything that follows the closing box run before the page is checked.
    QApplication::processEvents();
    EXPECT_EQ(setup.removals, 1);
    EXPECT_TRUE(shown(view.emptyState()));
    // Removal takes the failed import's line and the test result along with the configuration.
    EXPECT_FALSE(shown(view.feedbackView()));
    EXPECT_FALSE(shown(view.testLine()));
    EXPECT_FALSE(shown(view.removeButton()));
}

TEST_F(TunnelSettingsViewTest, CancelledRemovalAndTheGuide)
{
    configure();
    view.removeButton()->click();
    QMessageBox* confirm = view.removeConfirmation();
    ASSERT_NE(confirm, nullptr);
    // Stands for cancelling the question; the tunnel must stay untouched.
    confirm->reject();
    QApplication::processEvents();
    EXPECT_EQ(setup.removals, 0);
    EXPECT_TRUE(shown(view.statusCard()));

    view.guideButton()->click();
    WireGuardGuideView* guide = view.guide();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    // Closed here so that its window does not stay open into the next test.
    guide->close();
}

// --- Wizard page --------------------------------------------------------

class OnboardingTunnelStepTest : public TunnelPagesTest {
protected:
    // Count the calls of the two endings. They stand before the step because its callbacks write
    // to them.
    int later = 0;
    int done = 0;
    OnboardingTunnelStep step{setup, sources(), menus, [this] { ++later; }, [this] { ++done; }};

    // Asks relative to the step, so the answer is right even while the step itself is not on
    // screen.
    bool lineShown() const { return step.feedbackView()->isVisibleTo(&step); }
    QString line() const { return step.feedbackView()->label()->text(); }
};

TEST_F(OnboardingTunnelStepTest, FeedbackLineFallsBackToTheStoredConfiguration)
{
    // Neither fresh feedback nor a stored configuration: the line is hidden.
    EXPECT_FALSE(lineShown());
    configure();
    ASSERT_TRUE(lineShown());
    EXPECT_EQ(line(), QStringLiteral("Passt. Gegenstelle: vpn.example.net:51820"));

    clipboard = QStringLiteral("kein WireGuard");
    // Takes the clipboard path, so the text has to be set before this call.
    step.dropZone()->choose(1);
    setup.answer(TunnelImporter::Failure::invalid(QStringLiteral("[Interface]-Abschnitt fehlt")));
    // feedback() holds only what this page imported. The stored configuration shown before does
    // not count, so a value here means that the answer has arrived.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return step.feedback().has_value(); }));
    EXPECT_EQ(line(), QStringLiteral("Keine gültige WireGuard-Datei: [Interface]-Abschnitt fehlt"));
    EXPECT_FALSE(step.feedbackView()->checkMark()->isVisibleTo(&step));

    const QString warning = QStringLiteral("Achtung: Konsole 10.0.0.5 liegt nicht in „AllowedIPs“.");
    step.dropZone()->choose(1);
    setup.answer(outcome(QStringLiteral("neu:51820"), warning));
    // The earlier failure is still held at this point, so the pointer is valid and the wait looks
    // for its replacement.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return step.feedback()->kind == ImportFeedback::Kind::imported; }));
    EXPECT_EQ(line(), warning) << "the warning alone, without the endpoint";
}

TEST_F(OnboardingTunnelStepTest, ReturnFinishesAndLaterIsReachedByKeyboard)
{
    step.show();
    step.activateWindow();
    // Keyboard focus works only in an active window, so the keys wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&step));
    // In the wizard the page opens with the focus on its heading, no button.
    step.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&step, Qt::Key_Return);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(later, 0);

    // TabFocusReason stands for a user who tabs to the button.
    step.laterButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(step.laterButton(), Qt::Key_Space);
    EXPECT_EQ(later, 1);
    // Return presses the focused "Später" as Space does, not "Fertig".
    QTest::keyClick(step.laterButton(), Qt::Key_Return);
    // The second press raises later from 1 to 2 while done stays at 1, so the focused button wins
    // over the page's default one.
    EXPECT_EQ(later, 2);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(step.laterButton()->text(), QStringLiteral("Später"));
    EXPECT_EQ(step.doneButton()->text(), QStringLiteral("Fertig"));

    step.guideButton()->click();
    WireGuardGuideView* guide = step.guide();
    ASSERT_NE(guide, nullptr);
    guide->close();
}

// Uses the base fixture, because the wizard window builds its own step.
TEST_F(TunnelPagesTest, WizardEndsFromItsTunnelPage)
{
    FakeOnboardingConsole console;
    FakeOnboardingRouting routing;
    FakeOnboardingSettings settings;
    settings.host = QStringLiteral("192.168.1.1");
    OnboardingModelFactory models(console, routing, settings);
    // Both endings receive the same finish callback, so "Später" and "Fertig" close the wizard
    // alike. The parent passed in owns the new step.
    OnboardingWindow windows(models, [this](std::function<void()> finish, QWidget* parent) {
        return new OnboardingTunnelStep(setup, sources(), menus, finish, finish, parent);
    });
    windows.present(OnboardingModel::Step::welcome);
    // Jumps straight to the page that holds the tunnel step, without walking through the pages
    // between.
    windows.model()->setStep(OnboardingModel::Step::travel);
    QApplication::processEvents();
    // The window creates the step through the factory above, so it has to be searched for in the
    // window.
    auto* step = windows.window()->findChild<OnboardingTunnelStep*>();
    ASSERT_NE(step, nullptr);
    step->laterButton()->click();
    // Once the keychain answered for the key.
    EXPECT_TRUE(TestEventLoop::waitUntil([&] {
        // An ordinary turn of the loop can leave DeferredDelete events waiting. Sending them here
        // lets objects released with deleteLater() go, so that the window can disappear.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return windows.window() == nullptr;
    })) << "\"Später\" ends the wizard";
    // Ending the wizard asks the routing for one reconnect, not one for each callback.
    EXPECT_EQ(routing.reconnects, 1);
}

} // namespace
