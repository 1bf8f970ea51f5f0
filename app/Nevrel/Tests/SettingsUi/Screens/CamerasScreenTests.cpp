/*
 * Checks how the cameras page of the settings window is painted and laid out, by grabbing real
 * widgets as pictures and measuring colours in parts of them. The fixture fills the settings with
 * two camera entries and builds a window controller. The page comes into being once a test calls
 * present(), so a test changes the settings before that call. From then on a test fixes the light
 * or dark appearance, lets pending events run, grabs the picture, saves it and compares areas with
 * the theme tokens. Positions are mapped from the widget to the window or sheet that was grabbed,
 * because the pictures use that widget's coordinates.
 */
#include "CamerasTabHarness.h"
#include "GeneralTabHarness.h"
#include "ScreenGrab.h"
#include "WidgetTestApp.h"

#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Cameras/ActionEditorSheet.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/CameraSidebarRow.h"
#include "Views/Settings/Cameras/EventRuleEditorSheet.h"
#include "Views/Settings/Cameras/EventRulesSection.h"
#include "Views/Settings/Cameras/PopupButtonsSection.h"
#include "Views/Settings/Cameras/WebhookTestResult.h"
#include "Views/Settings/SettingsPages.h"
#include "Views/Settings/SettingsWindowController.h"

#include "AppCore/AppearanceMode.h"
#include "AppCore/UuidText.h"
#include "Views/Common/ApplicationAppearance.h"
#include "Views/Common/Tokens.h"

#include <QAbstractScrollArea>
#include <QScopeGuard>
#include <QScrollBar>

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Takes the appearance as an argument instead of reading it from a widget, so the expected colour
// stays independent of the window under test.
QColor token(const ThemeColor& colour, bool dark)
{
    return ThemeResolver::toQColor(colour.resolved(dark));
}

// The settings window on "Kameras" with a doorbell from the console and a
// webhook-only camera, built through the window's page factory.
class CamerasScreenTest : public ::testing::TestWithParam<bool> {
protected:
    // The stored state is complete before the controller is created. The tests rely on its shape:
    // two entries with the door first, and two actions and two rules on the door.
    void SetUp() override
    {
        ensureWidgetApplication();
        h.configureConsole(QStringLiteral("192.168.1.1"));
        // The id "door" is what ties this console camera to the first entry below, whose
        // protectCameraId holds the same text.
        cameras = {testCamera(QStringLiteral("door"), QStringLiteral("Haustür"),
                              {TriggerKind::ring, TriggerKind::person, TriggerKind::vehicle},
                              QStringLiteral("Klingelkamera Plus"), true)};
        WebhookMapping door;
        door.label = QStringLiteral("Haustür");
        door.protectCameraId = QStringLiteral("door");
        door.triggers = {TriggerKind::ring, TriggerKind::person};
        // Off in the common setup; the test with the long row switches it on and adds a webhookId.
        door.webhookTriggerEnabled = false;
        CameraAction open;
        open.title = QStringLiteral("Tür öffnen");
        open.url = QStringLiteral("https://haus.local/api/tuer");
        open.icon = ActionIcon::door;
        CameraAction light;
        light.title = QStringLiteral("Licht");
        light.url = QStringLiteral("http://licht.local/an");
        // Only this action sets a method, so the list holds one action with the default method and
        // one with GET.
        light.method = CameraAction::Method::get;
        door.actions = {open, light};
        // One rule carries a webhook and one has only its event kind, so both forms appear in the
        // rules section.
        door.eventRules = {
            EventRule(UuidText::random(), QStringLiteral("ring"),
                      EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://haus.local/klingel")), QString(),
                      std::nullopt, 5),
            EventRule(UuidText::random(), QStringLiteral("person"))};
        // This entry has a webhookId and no protectCameraId, so it names no console camera.
        WebhookMapping garden;
        garden.label = QStringLiteral("Garten");
        garden.webhookId = QStringLiteral("garten-tor");
        // The order matters: the tests take rows()[0] for the door, and the first row is expected
        // to be selected when the page opens.
        h.settings->setMappings({door, garden});

        // The inner lambda dereferences controller, which is assigned only after the constructor
        // has returned. The factory must therefore not call it during construction, when the
        // pointer is still null.
        controller = std::make_unique<SettingsWindowController>(
            SettingsPages::factory(h.environment(), h.menus, &alerts, [this] {
                CameraPageServices services;
                services.hotkeyAccess = [] { return true; };
                services.visibleScreenSize = [] { return Size{1920, 1050}; };
                // Settings are handed over by reference and the camera list as a function that
                // reads the fixture's member when called, so both must live as long as the page
                // does.
                return CamerasTab::Environment{{*h.settings,
                                                controller->navigation(),
                                                {[this] { return cameras; }, {}, {}, {}},
                                                h.store.clock.function(),
                                                {}},
                                               services};
            }));
    }

    GeneralTabHarness h;
    QList<ProtectCamera> cameras;
    ScriptedSettingsDialogs alerts;
    // Declared last so that it is destroyed first: the window and its page refer to the harness,
    // the camera list and the dialogs above.
    std::unique_ptr<SettingsWindowController> controller;
};

} // namespace

TEST_P(CamerasScreenTest, CamerasTabWithTwoCameras)
{
    // A failed ASSERT leaves the test body here, so no colour is measured when the check for X11
    // fails.
    ASSERT_TRUE(ScreenGrab::onX11());
    const bool dark = GetParam();
    // The application's palette, as the running program sets it.
    ApplicationAppearance::apply(dark ? AppearanceMode::dark : AppearanceMode::light);
    // The appearance belongs to the whole application and would leak into later tests. The guard
    // also runs when an ASSERT below returns early, which a plain call at the end would not.
    const auto restore = qScopeGuard([] { ApplicationAppearance::apply(AppearanceMode::system); });
    controller->present(SettingsTab::cameras);
    SettingsWindow& window = *controller->window();
    ThemeResolver::setAppearance(&window, dark);
    // The cast gives null if the window shows another kind of page, and the next line then stops
    // the test before the pointer is used.
    auto* page = qobject_cast<CamerasTab*>(window.page());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rows().size(), 2);
    EXPECT_TRUE(page->rows()[0]->isSelectedRow());
    // Lets outstanding layout and paint work run, so that the picture and the positions read below
    // describe the same state.
    QCoreApplication::processEvents();

    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, dark ? QStringLiteral("cameras-dark") : QStringLiteral("cameras-light"));
    const QPoint sidebar = page->mapTo(&window, QPoint(0, 0));
    // Starts 90 below the page's top, past the selected row, and stops 50 above its bottom, since
    // 90 is skipped and 140 is taken off the height. A page 480 high is measured from 90 up to
    // 430.
    const QRect side(sidebar.x(), sidebar.y() + 90, 206, page->height() - 140);
    // The sidebar's own colour, with the selected row in the accent.
    EXPECT_GT(ScreenGrab::shareNear(shot, side, token(Tokens::side, dark)), 0.6);
    // The strip is 206 by 60, an area of 12360, so the accent has to fill more than 2472 of it.
    // The share is kept low because text and the space around the row take their part.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(sidebar.x(), sidebar.y(), 206, 60), token(Tokens::accent, dark), 6),
              0.2);
    // The detail page: cards, texts and switches.
    const QRect detail(sidebar.x() + 220, sidebar.y() + 10, page->width() - 240, page->height() - 20);
    // A page that stayed blank or showed only flat areas would have few colours; smoothed text and
    // controls bring many.
    EXPECT_GT(ScreenGrab::distinctColours(shot, detail), 30);

    // Where the selected row's name and state are written: the glyphs
    // themselves in white on the accent, not in the window's text colour.
    CameraSidebarRow& selected = *page->rows()[0];
    const QList<KitLabel*> texts = selected.findChildren<KitLabel*>();
    // Exactly two labels are expected, name and state. Without this check the loop would pass
    // silently on a row that has no labels.
    ASSERT_EQ(texts.size(), 2);
    for (const KitLabel* text : texts) {
        SCOPED_TRACE(text->text().toStdString());
        // The label's rectangle is mapped to the window because the picture shows the whole
        // window, not the row.
        const ScreenGrab::Ink ink = ScreenGrab::ink(shot, QRect(text->mapTo(&window, QPoint(0, 0)), text->size()));
        EXPECT_TRUE(ScreenGrab::nearColour(ink.ground, token(Tokens::accent, dark), 6))
            << ink.ground.name().toStdString();
        // Ensures that enough glyph pixels were found for the ink colour below to mean something.
        EXPECT_GT(ink.pixels, 10);
        // The name in white itself; the state line slightly softer.
        const int tolerance = text->text() == selected.nameText() ? 8 : 40;
        EXPECT_TRUE(ScreenGrab::nearColour(ink.colour, token(Tokens::white, dark), tolerance))
            << ink.colour.name().toStdString();
    }
}

// A camera with a long name and a long state line: the sidebar row stays
// as wide as the sidebar and both lines end in "…" inside it.
TEST_P(CamerasScreenTest, LongTextsOfASidebarRowEndInsideTheSidebar)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    const bool dark = GetParam();
    // This is a copy, so the edits below take effect only through setMappings(). That call comes
    // before present(), so the page is built with the long texts from the start.
    QList<WebhookMapping> entries = h.settings->mappings();
    ASSERT_EQ(entries.size(), 2);
    entries[0].label = QStringLiteral("Haustür vorne links neben der Garage");
    entries[0].triggers = {TriggerKind::ring, TriggerKind::person, TriggerKind::vehicle};
    entries[0].webhookTriggerEnabled = true;
    entries[0].webhookId = QStringLiteral("haustuer");
    h.settings->setMappings(entries);
    controller->present(SettingsTab::cameras);
    SettingsWindow& window = *controller->window();
    ThemeResolver::setAppearance(&window, dark);
    auto* page = qobject_cast<CamerasTab*>(window.page());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rows().size(), 2);
    QCoreApplication::processEvents();
    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, dark ? QStringLiteral("cameras-long-row-dark") : QStringLiteral("cameras-long-row-light"));

    CameraSidebarRow& row = *page->rows()[0];
    // Climbs from the row to the widget that holds the rows, then to the viewport, then to the
    // scroll area. Another layer between them would break this count, and the cast would no longer
    // find the list.
    auto* list = qobject_cast<QAbstractScrollArea*>(row.parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(list, nullptr);
    const QRect view(list->viewport()->mapTo(&window, QPoint(0, 0)), list->viewport()->size());
    // contains() demands the whole row rectangle, so a row that is a single pixel too wide fails.
    EXPECT_TRUE(view.contains(QRect(row.mapTo(&window, QPoint(0, 0)), row.size())))
        << "the row runs out of the sidebar";
    for (const KitLabel* text : row.findChildren<KitLabel*>()) {
        SCOPED_TRACE(text->text().toStdString());
        const QRect frame(text->mapTo(&window, QPoint(0, 0)), text->size());
        EXPECT_TRUE(view.contains(frame));
        // Shows that the text really had to be cut: its full width is larger than the label's. A
        // text 240 wide in a label 150 wide passes, while a short text would make the checks
        // around this one meaningless.
        EXPECT_LT(text->width(), text->fontMetrics().horizontalAdvance(text->text())) << "the text fits whole";
        // The text is written up to a short way before the row's end.
        const ScreenGrab::Ink ink = ScreenGrab::ink(shot, frame);
        EXPECT_GT(ink.pixels, 10);
    }
    // The row shows the name cut off, so the tool tip has to carry it in full.
    EXPECT_TRUE(row.toolTip().contains(entries[0].label));

    // The page beside it shows the long name and the camera's line in its
    // header shortened, and stays as wide as its place.
    CameraDetailPage* detail = page->detail();
    ASSERT_NE(detail, nullptr);
    const QRect detailView(detail->viewport()->mapTo(&window, QPoint(0, 0)), detail->viewport()->size());
    // Content wider than the viewport would need sideways scrolling, which happens when a long
    // label pushes its minimum width into the layout.
    EXPECT_LE(detail->widget()->width(), detail->viewport()->width()) << "the page is wider than its place";
    for (const KitLabel* text : {detail->parts().title, detail->parts().subtitle}) {
        SCOPED_TRACE(text->text().toStdString());
        EXPECT_TRUE(detailView.contains(QRect(text->mapTo(&window, QPoint(0, 0)), text->size())));
    }
}

// Goes from the page to the two editors in one run. The test results are put straight into the
// sheets' models, so no request has to be sent, and refresh() then brings the model's state into
// the widgets before the grab.
TEST_P(CamerasScreenTest, ButtonsRulesAndTheirEditors)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    const bool dark = GetParam();
    controller->present(SettingsTab::cameras);
    SettingsWindow& window = *controller->window();
    ThemeResolver::setAppearance(&window, dark);
    auto* page = qobject_cast<CamerasTab*>(window.page());
    ASSERT_NE(page, nullptr);
    CameraDetailPage* detail = page->detail();
    ASSERT_NE(detail, nullptr);
    PopupButtonsSection* buttons = detail->buttons();
    EventRulesSection* rules = detail->rules();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(rules, nullptr);
    // The two counts come from SetUp() and guard the fixed indexes used further down.
    ASSERT_EQ(buttons->rows().size(), 2);
    ASSERT_EQ(rules->rows().size(), 2);
    // Bring the two sections into view.
    QCoreApplication::processEvents();
    // The section's position is valid only after the layout has run, hence the event processing
    // before this line; the one after it lets the scrolled page settle. Taking off 8 leaves a
    // small gap above: a section at 300 scrolls to 292.
    detail->verticalScrollBar()->setValue(buttons->mapTo(detail->widget(), QPoint(0, 0)).y() - 8);
    QCoreApplication::processEvents();

    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot,
                     dark ? QStringLiteral("camera-buttons-rules-dark") : QStringLiteral("camera-buttons-rules-light"));
    // Leaves out the section's top 20 pixels and shortens the height by the same amount, so the
    // lower edge stays where it is. A section 160 high is measured over its lower 140.
    const QRect buttonCard(buttons->mapTo(&window, QPoint(0, 20)), QSize(buttons->width(), buttons->height() - 20));
    // Card fill, soft badges and link colours.
    EXPECT_GT(ScreenGrab::shareNear(shot, buttonCard, token(Tokens::group, dark)), 0.4);
    // Badges and link texts cover little of the card, so tiny shares are enough. The link colour
    // on the next line gets a wide tolerance of 40, because smoothed glyph edges blend with the
    // ground.
    EXPECT_GT(ScreenGrab::shareNear(shot, buttonCard, token(Tokens::accSoft, dark), 4), 0.01);
    EXPECT_GT(ScreenGrab::shareNear(shot, buttonCard, token(Tokens::accText, dark), 40), 0.002);
    // Where the rows are written: the title in the text colour, the target
    // in grey, "Ändern" in the link colour.
    const auto expectInk = [&](const QImage& picture, const QWidget* text, const QWidget* origin,
                               const ThemeColor& colour) {
        // Names the widget in a failure message, by its class when it has no accessible name.
        SCOPED_TRACE(text->accessibleName().isEmpty() ? text->metaObject()->className()
                                                      : text->accessibleName().toStdString());
        // The origin has to be the widget the picture was grabbed from and an ancestor of the
        // text; otherwise the rectangle points at the wrong place.
        const ScreenGrab::Ink ink = ScreenGrab::ink(picture, QRect(text->mapTo(origin, QPoint(0, 0)), text->size()));
        EXPECT_GT(ink.pixels, 4);
        EXPECT_TRUE(ScreenGrab::nearColour(ink.colour, token(colour, dark), 8))
            << ink.colour.name().toStdString() << " instead of " << token(colour, dark).name().toStdString();
    };
    for (const PopupButtonsSection::Row& row : buttons->rows()) {
        expectInk(shot, row.title, &window, Tokens::fg);
        expectInk(shot, row.target, &window, Tokens::muted);
        expectInk(shot, row.edit, &window, Tokens::accText);
    }
    // Unlike the card above, this one loses 20 pixels at the bottom as well: a section 200 high
    // gives a rectangle 160 high.
    const QRect ruleCard(rules->mapTo(&window, QPoint(0, 20)), QSize(rules->width(), rules->height() - 40));
    EXPECT_GT(ScreenGrab::shareNear(shot, ruleCard, token(Tokens::group, dark)), 0.4);
    EXPECT_GT(ScreenGrab::distinctColours(shot, ruleCard), 12);

    // The button editor with a failed test, the rule editor of a stored rule.
    buttons->rows()[1].edit->click();
    // Read right after the click without waiting, so the click has to create the sheet before it
    // returns.
    ActionEditorSheet* actionSheet = buttons->sheet();
    ASSERT_NE(actionSheet, nullptr);
    actionSheet->model().finishTest(WebhookTestState::failed(QStringLiteral("Server antwortete mit Status 404.")));
    actionSheet->model().draft.bearerToken = QStringLiteral("geheim");
    actionSheet->refresh();
    QCoreApplication::processEvents();
    // The sheet is grabbed by itself, so rectangles from here on are relative to the sheet and not
    // to the window.
    const QImage action = ScreenGrab::grab(*actionSheet);
    ScreenGrab::save(action, dark ? QStringLiteral("action-editor-dark") : QStringLiteral("action-editor-light"));
    const QRect whole(QPoint(0, 0), actionSheet->size());
    EXPECT_GT(ScreenGrab::shareNear(action, whole, token(Tokens::win, dark)), 0.4);
    EXPECT_GT(ScreenGrab::shareNear(action, whole, token(Tokens::accent, dark), 6), 0.005) << "chosen icon and Sichern";
    const QRect result(actionSheet->testResult()->mapTo(actionSheet, QPoint(0, 0)), actionSheet->testResult()->size());
    EXPECT_GT(ScreenGrab::distinctColours(action, result), 4) << "the orange result box";
    // Closes this sheet before the rule editor is opened from the same page.
    actionSheet->reject();

    rules->rows()[0].edit->click();
    EventRuleEditorSheet* ruleSheet = rules->sheet();
    ASSERT_NE(ruleSheet, nullptr);
    // A success this time, so that together with the failed test above both kinds of result box
    // are covered.
    ruleSheet->model().finishTest(WebhookTestState::succeeded(204));
    ruleSheet->refresh();
    QCoreApplication::processEvents();
    const QImage rule = ScreenGrab::grab(*ruleSheet);
    ScreenGrab::save(rule, dark ? QStringLiteral("rule-editor-dark") : QStringLiteral("rule-editor-light"));
    const QRect box(ruleSheet->testResult()->mapTo(ruleSheet, QPoint(0, 0)), ruleSheet->testResult()->size());
    EXPECT_GT(ScreenGrab::shareNear(rule, box, token(Tokens::okBg, dark)), 0.5);
    EXPECT_GT(ScreenGrab::shareNear(rule, box, token(Tokens::ok, dark), 40), 0.01);
    // The result's words in green on the green box.
    const QList<KitLabel*> resultTexts = ruleSheet->testResult()->findChildren<KitLabel*>();
    // With a single label in the box, the ink check below covers all of its label text.
    ASSERT_EQ(resultTexts.size(), 1);
    expectInk(rule, resultTexts[0], ruleSheet, Tokens::ok);
    EXPECT_GT(ScreenGrab::distinctColours(rule, QRect(QPoint(0, 0), ruleSheet->size())), 30);
    ruleSheet->reject();
}

// Runs every test above twice, with false for light and true for dark. The generator turns the
// value into a readable name, such as Appearance/CamerasScreenTest.CamerasTabWithTwoCameras/Dark.
INSTANTIATE_TEST_SUITE_P(Appearance, CamerasScreenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Dark") : std::string("Light");
                         });
