/*
 * Works the cameras tab as a user would: clicks, menu choices and typed text go into the widgets,
 * and the results are read from the stored entries, the sidebar rows and the detail page. The
 * harness answers in place of menus and alerts, so no dialog blocks a test, but the answer has to
 * be set before the click that asks for it. Rows and the detail page follow the store and the
 * selection, so the tests fetch them from the tab again after a change.
 */
#include "CamerasTabHarness.h"
#include "TestEventLoop.h"
#include "WidgetTestApp.h"

#include "Views/Kit/CardToggleRow.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Onboarding/TriggerChips.h"
#include "Views/Settings/Cameras/CameraAdvancedSection.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/CameraSidebarRow.h"
#include "Views/Settings/Cameras/CamerasTab.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class CamerasTabTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }

    // Settings, cameras and the motion preference are put into the harness before this call where
    // a test needs them from the start. The tab works on the harness, so it must be gone before
    // the fixture is. It is shown so that its parts are laid out, which the scroll positions
    // depend on.
    std::unique_ptr<CamerasTab> makeTab()
    {
        auto tab = std::make_unique<CamerasTab>(h.tabEnvironment(), h.menus, &h.alerts);
        tab->resize(760, 560);
        tab->show();
        return tab;
    }

    // Chooses the menu item with this title; records the titles offered.
    void chooseInMenu(const QString& title)
    {
        // Only installs the answer: it runs when a menu opens and stays in place for later menus
        // until it is replaced. A title that is not offered gives nullopt, the same as choosing
        // nothing. The index counts the actions in menu order, so the second of two titles gives
        // 1.
        h.menus.script = [this, title](QMenu& menu, const QPoint&, std::optional<int>) -> std::optional<int> {
            menuTitles.clear();
            for (QAction* action : menu.actions()) {
                menuTitles.append(action->text());
            }
            const auto index = menuTitles.indexOf(title);
            return index < 0 ? std::nullopt : std::optional<int>(static_cast<int>(index));
        };
    }

    static void type(TokenTextField* field, const QString& text)
    {
        // insert() replaces the selection and counts as an edit, like typing.
        field->editor()->selectAll();
        field->editor()->insert(text);
    }

    CamerasTabHarness h;
    QStringList menuTitles;
};

} // namespace

TEST_F(CamerasTabTest, AddEditAndRemoveAWebhookCamera)
{
    auto tab = makeTab();
    EXPECT_TRUE(tab->rows().isEmpty());
    EXPECT_FALSE(tab->emptyState()->isHidden());
    EXPECT_EQ(tab->emptyStateButton()->text(), QStringLiteral("Einrichtung starten …"));

    chooseInMenu(QStringLiteral("Nur per Webhook"));
    tab->addButton()->click();
    // Without a console the menu offers just this one way to add a camera.
    EXPECT_EQ(menuTitles, QStringList{QStringLiteral("Nur per Webhook")});
    ASSERT_EQ(h.settings->mappings().size(), 1);
    ASSERT_EQ(tab->rows().size(), 1);
    EXPECT_EQ(tab->rows()[0]->nameText(), QStringLiteral("Kamera"));
    EXPECT_EQ(tab->rows()[0]->stateText(), QStringLiteral("Webhook"));
    EXPECT_TRUE(tab->rows()[0]->isSelectedRow());
    ASSERT_NE(tab->detail(), nullptr);
    EXPECT_TRUE(tab->emptyState()->isHidden());
    EXPECT_EQ(tab->detail()->parts().subtitle->text(), QStringLiteral("nur Webhook"));

    // An option switch writes the store at once.
    tab->detail()->parts().chime->toggle()->click();
    EXPECT_TRUE(h.settings->mappings()[0].chimeOnOpen);

    // The advanced options: name, webhook id, stream address and size.
    tab->detail()->setAdvancedExpanded(true);
    CameraAdvancedSection* advanced = tab->detail()->advanced();
    ASSERT_NE(advanced, nullptr);
    const auto& parts = advanced->parts();
    // There is no stream address yet, so there is nothing to test. The button becomes enabled
    // further down, once an address is entered.
    EXPECT_EQ(parts.testButton->isEnabled(), false);
    EXPECT_EQ(parts.lastFired->text(), QStringLiteral("Zuletzt ausgelöst: noch nie"));

    type(parts.name, QStringLiteral("Haustür"));
    EXPECT_EQ(h.settings->mappings()[0].label, QStringLiteral("Haustür"));
    EXPECT_EQ(tab->rows()[0]->nameText(), QStringLiteral("Haustür"));
    EXPECT_EQ(tab->detail()->parts().title->text(), QStringLiteral("Haustür"));

    type(parts.webhookId, QStringLiteral(" klingel "));
    // The store keeps the id exactly as typed, blanks included, while the call address is built
    // from the trimmed text.
    EXPECT_EQ(h.settings->mappings()[0].webhookId, QStringLiteral(" klingel "));
    EXPECT_TRUE(advanced->callAddress().endsWith(QStringLiteral("/klingel"))) << advanced->callAddress().toStdString();
    parts.copyButton->click();
    EXPECT_EQ(h.copies, QStringList{advanced->callAddress()});
    EXPECT_EQ(parts.copyButton->text(), QStringLiteral("Kopiert"));

    parts.stream->editor()->setFocus();
    parts.stream->editor()->insert(QStringLiteral("RTSPS://10.0.0.1:7441/abc?enableSrtp"));
    // An address entered in one go is corrected in the store and in the field: the scheme becomes
    // rtsp, port 7441 becomes 7447 and the query is dropped. Nothing is left to warn about, so the
    // warning row stays hidden.
    EXPECT_EQ(h.settings->mappings()[0].rtspsURL, QStringLiteral("rtsp://10.0.0.1:7447/abc"));
    EXPECT_EQ(parts.stream->editor()->text(), QStringLiteral("rtsp://10.0.0.1:7447/abc"));
    EXPECT_TRUE(parts.streamWarningRow->isHidden());
    EXPECT_TRUE(parts.testButton->isEnabled());
    parts.testButton->click();
    EXPECT_EQ(h.testPopups.size(), 1);

    type(parts.width, QStringLiteral("480px"));
    // Pending events are handled before the field is read, because its own text is corrected as
    // well, from "480px" to "480".
    QCoreApplication::processEvents();
    EXPECT_EQ(h.settings->mappings()[0].sizeOverride.width(), 480.0);
    EXPECT_EQ(parts.width->editor()->text(), QStringLiteral("480"));
    type(parts.width, QStringLiteral("0"));
    QCoreApplication::processEvents();
    // Zero means no size of its own. The field empties, and its placeholder shows instead.
    EXPECT_EQ(h.settings->mappings()[0].sizeOverride.width(), std::nullopt);
    EXPECT_EQ(parts.width->editor()->text(), QString());
    EXPECT_FALSE(parts.width->editor()->placeholderText().isEmpty());

    // Removal asks first; "Abbrechen" keeps the entry.
    h.alerts.answers = {0, 1};
    tab->detail()->parts().removeButton->click();
    EXPECT_EQ(h.settings->mappings().size(), 1);
    ASSERT_EQ(h.alerts.shown.size(), 1);
    EXPECT_EQ(h.alerts.shown[0].title, QStringLiteral("Kamera entfernen?"));
    EXPECT_EQ(h.alerts.shown[0].message, QStringLiteral("Möchtest du die Kamera „Haustür“ wirklich entfernen?"));
    tab->detail()->parts().removeButton->click();
    // The clicked button belongs to the page that goes away, so events are processed before the
    // tab is checked for its absence.
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.settings->mappings().isEmpty());
    EXPECT_TRUE(tab->rows().isEmpty());
    EXPECT_EQ(tab->detail(), nullptr);
    EXPECT_FALSE(tab->emptyState()->isHidden());
}

// Opening "Erweitert" brings its row to the top of the page, easing there
// over a moment, or at once while the desktop asks for less motion.
TEST_F(CamerasTabTest, OpeningTheAdvancedOptionsScrollsTheirRowToTheTop)
{
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "less motion" : "motion");
        // Set before the tab is built. Each round also replaces the whole list of entries, so the
        // second one starts from the same single camera as the first.
        h.reduceMotion = still;
        WebhookMapping door;
        door.label = QStringLiteral("Haustür");
        door.webhookId = QStringLiteral("haustuer");
        h.settings->setMappings({door});
        auto tab = makeTab();
        ASSERT_NE(tab->detail(), nullptr);
        CameraDetailPage& page = *tab->detail();
        // Lets the layout settle, so that the bar starts at 0 and the values recorded later come
        // from opening the section.
        QCoreApplication::processEvents();
        QScrollBar& bar = *page.verticalScrollBar();
        ASSERT_EQ(bar.value(), 0);
        QList<int> values;
        QObject::connect(&bar, &QScrollBar::valueChanged, &page, [&values](int value) { values.append(value); });
        page.setAdvancedExpanded(true);
        // Computed anew at each call, because the row may still move while the section opens. The
        // 16 is the space left above the row: a row at 400 gives a bar value of 384.
        const auto target = [&] { return page.parts().advancedButton->mapTo(page.widget(), QPoint(0, 0)).y() - 16; };
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !values.isEmpty() && bar.value() == target(); }));
        // Nothing moves on afterwards.
        QTest::qWait(300);
        // Makes sure there was a real distance to scroll. With the row already near the top, the
        // other checks would prove little.
        ASSERT_GT(target(), 100);
        EXPECT_EQ(bar.value(), target());
        // The same result seen from the visible area, which also shows that the page is long
        // enough for the bar to reach its target.
        EXPECT_EQ(page.parts().advancedButton->mapTo(page.viewport(), QPoint(0, 0)).y(), 16);
        // The bar may only move downwards. A jump past the target and back would break the order.
        EXPECT_TRUE(std::is_sorted(values.cbegin(), values.cend()));
        // The easing is what moved the bar: a busy machine may draw it in a
        // single step, so the page's own animation is what tells.
        const QList<QPropertyAnimation*> easings = page.findChildren<QPropertyAnimation*>();
        // Looks the animation up after it has finished, so it has to remain a child of the page.
        // Deleting it when it stops would make this check fail, as would another duration or
        // curve.
        const bool eased = std::any_of(easings.cbegin(), easings.cend(), [&bar](const QPropertyAnimation* a) {
            return a->targetObject() == &bar && a->propertyName() == "value" && a->duration() == 200 &&
                   a->easingCurve().type() == QEasingCurve::OutCubic;
        });
        if (still) {
            // The bar must reach the target in one change of value, without steps between.
            EXPECT_EQ(values.size(), 1) << "a jump";
            EXPECT_FALSE(eased) << "no easing while the desktop asks for less motion";
        } else {
            EXPECT_TRUE(eased) << "an ease-out of a fifth of a second";
        }
    }
}

TEST_F(CamerasTabTest, ConsoleCameraTriggersAndCameraChoice)
{
    h.configureConsole();
    h.cameras = {testCamera(QStringLiteral("door"), QStringLiteral("Tür"),
                            {TriggerKind::ring, TriggerKind::person, TriggerKind::vehicle},
                            QStringLiteral("Klingelkamera"), true),
                 testCamera(QStringLiteral("yard"), QStringLiteral("Hof"), {TriggerKind::person})};
    const QUuid id = h.addEntry([](WebhookMapping& e) {
        e.label = QStringLiteral("Haustür");
        e.protectCameraId = QStringLiteral("door");
        e.triggers = {TriggerKind::ring};
        e.webhookTriggerEnabled = false;
    });
    const QUuid webhookOnly = h.addEntry([](WebhookMapping& e) {
        e.webhookId = QStringLiteral("garten");
        // Must be empty for the end of the test: an entry that already has kinds does not receive
        // the defaults.
        e.triggers = {};
    });
    auto tab = makeTab();
    EXPECT_EQ(h.refreshes, 1);
    ASSERT_EQ(tab->rows().size(), 2);
    EXPECT_EQ(tab->rows()[0]->stateText(), TriggerKinds::label(TriggerKind::ring));
    // The entry has no label, so the row shows its webhook id.
    EXPECT_EQ(tab->rows()[1]->nameText(), QStringLiteral("garten"));

    chooseInMenu(QStringLiteral("Aus Protect wählen …"));
    tab->addButton()->click();
    EXPECT_EQ(menuTitles.size(), 2);
    EXPECT_EQ(h.wizardStarts, QList<CamerasTabModel::WizardStart>{CamerasTabModel::WizardStart::cameras});
    // Choosing from Protect starts the wizard and adds no entry by itself.
    EXPECT_EQ(h.settings->mappings().size(), 2);

    CameraDetailPage* detail = tab->detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->parts().subtitle->text(), QStringLiteral("Klingelkamera · Lautsprecher"));
    ASSERT_NE(detail->triggers(), nullptr);
    EXPECT_EQ(detail->triggers()->chip(TriggerKind::motion), nullptr) << "only the kinds the console enables";
    QAbstractButton* person = detail->triggers()->chip(TriggerKind::person);
    ASSERT_NE(person, nullptr);
    person->click();
    EXPECT_EQ(h.settings->mappings()[0].triggers, (TriggerKindSet{TriggerKind::ring, TriggerKind::person}));
    // One click on a chip reaches the store and the sidebar row at once. The row joins the labels
    // with a comma, ring before person.
    EXPECT_EQ(tab->rows()[0]->stateText(),
              TriggerKinds::label(TriggerKind::ring) + QStringLiteral(", ") + TriggerKinds::label(TriggerKind::person));

    // The webhook-only entry gets the console's default kinds when it is
    // given a camera.
    tab->rows()[1]->click();
    ASSERT_NE(tab->detail(), nullptr);
    // Selecting another entry brings another page, so the pointers to the first page and its chip
    // are not to be used from here on.
    EXPECT_NE(tab->detail(), detail);
    // No camera is assigned yet, so there are no kinds to offer as chips.
    EXPECT_EQ(tab->detail()->triggers(), nullptr);
    tab->detail()->setAdvancedExpanded(true);
    PopUpField* camera = tab->detail()->advanced()->parts().camera;
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->currentTitle(), QStringLiteral("Keine (nur Webhook)"));
    chooseInMenu(QStringLiteral("Tür"));
    // Opens the field's list through the same scripted menu as the add button, which is why the
    // choice is set beforehand.
    camera->present();
    const auto entry = h.settings->mappingForEntry(webhookOnly);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->protectCameraId, QStringLiteral("door"));
    // The camera enables ring, person and vehicle, but only ring and person are defaults.
    EXPECT_EQ(entry->triggers, (TriggerKindSet{TriggerKind::ring, TriggerKind::person}));
    EXPECT_NE(tab->detail()->triggers(), nullptr);
    // The other entry uses the same camera and must not be touched by the change.
    EXPECT_EQ(h.settings->mappingForEntry(id)->label, QStringLiteral("Haustür"));
}
