/*
 * Drives the two editor sheets of a camera page, for popup buttons and for event rules, from
 * opening to storing, dropping or deleting. A test builds the page with makeTab(), opens a sheet
 * through its section, types into the fields and then reads the result back from the settings with
 * stored(). "Testen" runs a real request against a loopback server owned by the fixture, and popup
 * menus are answered by a script. Sheets delete themselves after closing, so a QPointer tells when
 * one is gone, and the next sheet is fetched from the section again.
 */
#include "CamerasTabHarness.h"
#include "Support/TestKeychain.h"
#include "WidgetTestApp.h"

#include "Services/Events/CameraActionRunner.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Sound/SoundStore.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Onboarding/TriggerChips.h"
#include "Views/Settings/Cameras/ActionBadge.h"
#include "Views/Settings/Cameras/ActionEditorSheet.h"
#include "Views/Settings/Cameras/ActionIconTile.h"
#include "Views/Settings/Cameras/EventRuleEditorSheet.h"
#include "Views/Settings/Cameras/EventRulesSection.h"
#include "Views/Settings/Cameras/PopupButtonsSection.h"
#include "Views/Settings/Cameras/WebhookTestResult.h"

#include "ConsoleTestServer.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/LogCapture.h"
#include "TestEventLoop.h"

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// An unusual text, so that finding it in the preferences or in a log line can only mean the token
// got there.
const QString secret = QStringLiteral("s3cr3t-t0ken");

// The cameras page with a webhook-only entry and a console doorbell, a
// loopback webhook target and a real request runner behind "Testen".
class CameraEditorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureWidgetApplication();
        ASSERT_TRUE(target->listen());
        h.configureConsole();
        h.cameras = {testCamera(QStringLiteral("door"), QStringLiteral("Haustür"),
                                {TriggerKind::ring, TriggerKind::person, TriggerKind::motion},
                                QStringLiteral("Klingelkamera"), true)};
        // Without a console camera id this entry gets popup buttons but no event rules section.
        webhookOnly = h.addEntry([](WebhookMapping& e) { e.label = QStringLiteral("Garten"); });
        doorbell = h.addEntry([](WebhookMapping& e) {
            e.label = QStringLiteral("Haustür");
            e.protectCameraId = QStringLiteral("door");
        });
    }
    // Opens the page with the given entry selected. The services point into the fixture, so the
    // returned tab must go first, as it does when it is a local of the test.
    std::unique_ptr<CamerasTab> makeTab(const QUuid& selected)
    {
        CamerasTab::Environment environment = h.tabEnvironment();
        environment.services.testWebhook = [this](const CameraAction& action,
                                                  std::function<void(const CameraActionRunner::Result&)> done) {
            // The timeout is read when a test is started, so a test case can change it after the
            // page is built.
            runner.trigger(action, &runner, std::move(done), timeout);
        };
        environment.services.sounds = &sounds;
        auto tab = std::make_unique<CamerasTab>(std::move(environment), h.menus, &h.alerts);
        tab->model().select(selected);
        tab->resize(800, 700);
        tab->show();
        return tab;
    }

    // Reads the settings, not the page's model, so an expectation on it proves that the change was
    // stored. Returns a copy that later edits do not touch. For an unknown id it records a failure
    // and hands back an empty mapping.
    WebhookMapping stored(const QUuid& id) const
    {
        for (const WebhookMapping& entry : h.settings->mappings()) {
            if (entry.entryId == id) {
                return entry;
            }
        }
        ADD_FAILURE() << "entry gone";
        return {};
    }

    QString url(const QByteArray& path) const
    {
        return QStringLiteral("http://%1%2").arg(target->address(), QString::fromLatin1(path));
    }

    static void type(TokenTextField* field, const QString& text)
    {
        // insert() replaces the selection and respects a validator on the field, whereas setText()
        // would bypass it.
        field->editor()->selectAll();
        field->editor()->insert(text);
    }

    static void press(QWidget* sheet, Qt::Key key) { QTest::keyClick(sheet, key); }

    // A closed sheet deletes itself.
    static bool closed(const QPointer<QWidget>& sheet) { return sheet.isNull(); }

    void chooseInMenu(const QString& title)
    {
        // The title is captured by value because the script runs later, when a menu is asked for.
        // It stays in place for later menus until replaced, and a title not found closes the menu
        // without a choice.
        h.menus.script = [title](QMenu& menu, const QPoint&, std::optional<int>) -> std::optional<int> {
            const auto actions = menu.actions();
            for (int i = 0; i < actions.size(); ++i) {
                if (actions[i]->text() == title) {
                    return i;
                }
            }
            return std::nullopt;
        };
    }

    CamerasTabHarness h;
    QUuid webhookOnly;
    QUuid doorbell;
    std::unique_ptr<ConsoleTestServer> target = ConsoleTestServer::plainHttp();
    FakeConnectionRouter router;
    // Holds on to the router, which is therefore declared before it.
    CameraActionRunner runner{router};
    std::chrono::milliseconds timeout = 5s;
    QTemporaryDir folder;
    // Uses the same preferences as the settings, and keeps its files in the temporary folder,
    // which is removed with the fixture.
    SoundStore sounds{h.store.defaults, folder.filePath(QStringLiteral("sounds")),
                      SoundResources(folder.filePath(QStringLiteral("resources"))), std::nullopt,
                      [](const QString&) {}};
};

} // namespace

// Takes one button through its whole life: created, edited and dropped, edited and saved, deleted.
// The stored list and the rows on the page are compared along the way.
TEST_F(CameraEditorsTest, AddEditAndDeleteAPopupButton)
{
    auto tab = makeTab(webhookOnly);
    ASSERT_NE(tab->detail(), nullptr);
    PopupButtonsSection* section = tab->detail()->buttons();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(tab->detail()->rules(), nullptr) << "no event rules without a console camera";
    EXPECT_TRUE(section->rows().isEmpty());

    section->addButton()->click();
    // Watches for the sheet's self-deletion; the plain editor pointer is used for calls while the
    // sheet is open and dangles afterwards.
    QPointer<QWidget> sheet = section->sheet();
    ASSERT_NE(sheet, nullptr);
    ActionEditorSheet* editor = section->sheet();
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->heading()->text(), QStringLiteral("Neuer Button"));
    // There is nothing to delete yet; the button appears when an existing action is edited, as the
    // end of this test shows.
    EXPECT_EQ(editor->buttons().remove, nullptr);
    EXPECT_FALSE(editor->buttons().save->isEnabled());
    EXPECT_FALSE(editor->buttons().test->isEnabled());
    EXPECT_EQ(editor->fields().token->editor()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editor->fields().sound, nullptr) << "the camera cannot play sound";

    // Return does nothing while "Sichern" is disabled.
    press(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(stored(webhookOnly).actions.isEmpty());

    type(editor->fields().title, QStringLiteral("Tor"));
    type(editor->fields().address, QStringLiteral("tor.local/auf"));
    EXPECT_EQ(editor->warningLabel()->text(), WebhookEditorRules::invalidAddress);
    EXPECT_TRUE(editor->warningLabel()->isVisible());
    type(editor->fields().address, QStringLiteral("https://tor.local/auf"));
    EXPECT_FALSE(editor->warningLabel()->isVisible());
    // The first tile is the door, as the stored icon shows.
    editor->fields().icons[0]->click();
    EXPECT_TRUE(editor->fields().icons[0]->isChecked());
    EXPECT_FALSE(editor->fields().icons[3]->isChecked());
    EXPECT_TRUE(editor->buttons().save->isEnabled());
    // Sent to the line edit and not to the sheet, so Return must also save while the cursor is in
    // a field.
    press(editor->fields().address->editor(), Qt::Key_Return);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));

    ASSERT_EQ(stored(webhookOnly).actions.size(), 1);
    const CameraAction saved = stored(webhookOnly).actions[0];
    EXPECT_EQ(saved.title, QStringLiteral("Tor"));
    EXPECT_EQ(saved.url, QStringLiteral("https://tor.local/auf"));
    EXPECT_EQ(saved.icon, ActionIcon::door);
    // The method was never touched, so POST is the default.
    EXPECT_EQ(saved.method, CameraAction::Method::post);
    ASSERT_EQ(section->rows().size(), 1);
    EXPECT_EQ(section->rows()[0].title->text(), QStringLiteral("Tor"));
    EXPECT_EQ(section->rows()[0].badge->text(), QStringLiteral("POST"));
    EXPECT_EQ(section->rows()[0].target->text(), QStringLiteral("tor.local/auf"));

    // Escape drops the edit.
    section->rows()[0].edit->click();
    editor = section->sheet();
    sheet = editor;
    EXPECT_EQ(editor->heading()->text(), QStringLiteral("Button „Tor“"));
    // Index 0 is GET and index 1 is POST.
    editor->fields().method->choose(0);
    press(editor, Qt::Key_Escape);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));
    EXPECT_EQ(stored(webhookOnly).actions[0].method, CameraAction::Method::post);

    // A fresh sheet each time; saving keeps the place.
    section->rows()[0].edit->click();
    editor = section->sheet();
    sheet = editor;
    // Still POST, so the GET choice dropped with Escape did not carry over into the new sheet.
    EXPECT_EQ(editor->fields().method->selectedIndex(), 1);
    editor->fields().method->choose(0);
    editor->buttons().save->click();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));
    ASSERT_EQ(stored(webhookOnly).actions.size(), 1);
    EXPECT_EQ(stored(webhookOnly).actions[0].method, CameraAction::Method::get);
    // Saving an edit replaces the action under its old id; one entry with a new id would mean it
    // was removed and added again.
    EXPECT_EQ(stored(webhookOnly).actions[0].id, saved.id);
    EXPECT_EQ(section->rows()[0].badge->text(), QStringLiteral("GET"));

    section->rows()[0].edit->click();
    editor = section->sheet();
    sheet = editor;
    ASSERT_NE(editor->buttons().remove, nullptr);
    editor->buttons().remove->click();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));
    EXPECT_TRUE(stored(webhookOnly).actions.isEmpty());
    EXPECT_TRUE(section->rows().isEmpty());
}

TEST_F(CameraEditorsTest, ScreenReadersNameTheTokenFieldsByTheirLine)
{
    // The token fields have no placeholder: without a name of their own a
    // screen reader would read them as a nameless password field.
    const auto name = [](TokenTextField* field) {
        // Asks the inner line edit, which takes the typing, and not the field around it; a name
        // set on the outer widget alone would not pass.
        return QAccessible::queryAccessibleInterface(field->editor())->text(QAccessible::Name);
    };
    auto tab = makeTab(doorbell);
    ASSERT_NE(tab->detail(), nullptr);
    tab->detail()->buttons()->addButton()->click();
    ActionEditorSheet* button = tab->detail()->buttons()->sheet();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(name(button->fields().token), QStringLiteral("Token"));
    button->close();

    tab->detail()->rules()->addButton()->click();
    EventRuleEditorSheet* rule = tab->detail()->rules()->sheet();
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(name(rule->fields().token), QStringLiteral("Token"));
}

// The limit is checked while a sheet is open, not just when it is opened: a draft begun with two
// buttons stored must wait when a third arrives, and may be saved when one goes.
TEST_F(CameraEditorsTest, ANewButtonWaitsWhileTheEntryIsFull)
{
    auto tab = makeTab(webhookOnly);
    ASSERT_NE(tab->detail(), nullptr);
    PopupButtonsSection* section = tab->detail()->buttons();
    WebhookMapping entry = stored(webhookOnly);
    // Two actions leave exactly one place under the limit of three.
    for (const QString& title : {QStringLiteral("A"), QStringLiteral("B")}) {
        CameraAction action;
        action.title = title;
        action.url = QStringLiteral("https://a.local");
        entry.actions.append(action);
    }
    // Written through the page's model; the rows must follow without an event loop turn.
    tab->model().write(entry);
    ASSERT_EQ(section->rows().size(), 2);
    EXPECT_FALSE(section->addButton()->isHidden());

    section->addButton()->click();
    ActionEditorSheet* editor = section->sheet();
    type(editor->fields().title, QStringLiteral("Neu"));
    type(editor->fields().address, QStringLiteral("https://neu.local"));
    EXPECT_TRUE(editor->buttons().save->isEnabled());
    EXPECT_FALSE(editor->limitLabel()->isVisible());

    // Meanwhile a third button arrives (another window, an import).
    CameraAction third;
    third.title = QStringLiteral("C");
    third.url = QStringLiteral("https://c.local");
    entry.actions.append(third);
    tab->model().write(entry);
    // isHidden() reports the widget's own state, so the answer does not depend on whether the
    // widgets around it are on screen.
    EXPECT_TRUE(section->addButton()->isHidden());
    EXPECT_FALSE(section->limitLabel()->isHidden());
    EXPECT_EQ(section->limitLabel()->text(), QStringLiteral("Höchstens drei Buttons."));
    EXPECT_FALSE(editor->buttons().save->isEnabled());
    EXPECT_TRUE(editor->limitLabel()->isVisible());
    EXPECT_EQ(editor->limitLabel()->text(), QStringLiteral("Höchstens drei Buttons."));

    // Room again: the draft is still there and can be stored.
    entry.actions.removeFirst();
    // Removing "A" leaves "B" and "C", so the entry has room for one more.
    tab->model().write(entry);
    EXPECT_TRUE(editor->buttons().save->isEnabled());
    QPointer<QWidget> sheet = editor;
    editor->buttons().save->click();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));
    // The new action is appended: "B", "C", "Neu", which puts it at index 2.
    ASSERT_EQ(stored(webhookOnly).actions.size(), 3);
    EXPECT_EQ(stored(webhookOnly).actions[2].title, QStringLiteral("Neu"));
}

// Follows one event rule from creation through a change of kind to deletion, on the doorbell
// entry, whose console camera offers ring, person and motion.
TEST_F(CameraEditorsTest, AddEditAndDeleteAnEventRule)
{
    auto tab = makeTab(doorbell);
    ASSERT_NE(tab->detail(), nullptr);
    EventRulesSection* section = tab->detail()->rules();
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->rows().isEmpty());
    EXPECT_EQ(section->addButton()->text(), QStringLiteral("Regel hinzufügen …"));

    section->addButton()->click();
    EventRuleEditorSheet* editor = section->sheet();
    ASSERT_NE(editor, nullptr);
    QPointer<QWidget> sheet = editor;
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_EQ(editor->heading()->text(), QStringLiteral("Neue Regel"));
    EXPECT_EQ(editor->buttons().remove, nullptr);
    EXPECT_EQ(editor->fields().kind->currentTitle(), QStringLiteral("Klingel"));
    // A new rule starts with a kind but without an address or a sound, so there is nothing to run
    // and it cannot be saved.
    EXPECT_FALSE(editor->buttons().save->isEnabled());
    EXPECT_EQ(editor->fields().token->editor()->echoMode(), QLineEdit::Password);
    ASSERT_NE(editor->fields().sound, nullptr) << "the doorbell has a speaker";

    // The blanks around address and token are typed on purpose; the stored values below must be
    // without them.
    type(editor->fields().address, QStringLiteral("  http://hooks.local/klingel "));
    type(editor->fields().token, QStringLiteral(" geheim "));
    // A token sent over plain http brings a warning but does not block: Return below still saves
    // the rule.
    EXPECT_EQ(editor->warningLabel()->text(), WebhookEditorRules::plainHttpToken);
    // The unit may be typed along; 12 is stored, and the field shows "12" when the rule is opened
    // again.
    type(editor->fields().delay, QStringLiteral("12 s"));
    press(editor, Qt::Key_Return);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));

    ASSERT_EQ(stored(doorbell).eventRules.size(), 1);
    const EventRule saved = stored(doorbell).eventRules[0];
    EXPECT_EQ(saved.kind(), QStringLiteral("ring"));
    ASSERT_TRUE(saved.webhook());
    EXPECT_EQ(saved.webhook()->url(), QStringLiteral("http://hooks.local/klingel"));
    EXPECT_EQ(saved.webhook()->method(), QStringLiteral("POST"));
    EXPECT_EQ(saved.bearerToken(), QStringLiteral("geheim"));
    EXPECT_EQ(saved.delaySeconds(), 12);
    ASSERT_EQ(section->rows().size(), 1);
    EXPECT_EQ(section->rows()[0].kind->text(), QStringLiteral("Klingel"));
    // Address without scheme, then the delay.
    EXPECT_EQ(section->rows()[0].summary->text(), QStringLiteral("hooks.local/klingel · nach 12 s"));

    // Edit: another kind, the title follows at once.
    section->rows()[0].edit->click();
    editor = section->sheet();
    sheet = editor;
    EXPECT_EQ(editor->heading()->text(), QStringLiteral("Regel „Klingel“"));
    EXPECT_EQ(editor->fields().delay->editor()->text(), QStringLiteral("12"));
    // Set before the click, because the menu is answered while the click is being handled.
    chooseInMenu(QStringLiteral("Bewegung"));
    editor->fields().kind->click();
    EXPECT_EQ(editor->heading()->text(), QStringLiteral("Regel „Bewegung“"));
    editor->buttons().save->click();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));
    ASSERT_EQ(stored(doorbell).eventRules.size(), 1);
    EXPECT_EQ(stored(doorbell).eventRules[0].kind(), QStringLiteral("motion"));
    // The kind changes but the id stays, so this is still the same rule.
    EXPECT_EQ(stored(doorbell).eventRules[0].id(), saved.id());
    EXPECT_EQ(section->rows()[0].kind->text(), QStringLiteral("Bewegung"));

    section->rows()[0].edit->click();
    editor = section->sheet();
    sheet = editor;
    editor->buttons().remove->click();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));
    EXPECT_TRUE(stored(doorbell).eventRules.isEmpty());
    EXPECT_TRUE(section->rows().isEmpty());
}

// Covers two things a rule refers to without holding them itself: the token, which is kept in the
// keychain under the rule's id, and the announcement, which is looked up in the sound library for
// display.
TEST_F(CameraEditorsTest, RuleTokensGoToTheKeychainAndSummariesFollowTheLibrary)
{
    SoundSettings library = sounds.settings();
    const Announcement gong(UuidText::random(), QStringLiteral("Gong"), Announcement::Kind::file);
    library.announcements = {gong};
    // Stored before the page is built, so the sound menu of the first sheet already offers the
    // announcement.
    sounds.setSettings(library);
    auto tab = makeTab(doorbell);
    ASSERT_NE(tab->detail(), nullptr);
    EventRulesSection* section = tab->detail()->rules();
    ASSERT_NE(section, nullptr);

    section->addButton()->click();
    EventRuleEditorSheet* editor = section->sheet();
    QPointer<QWidget> sheet = editor;
    ASSERT_NE(editor->fields().sound, nullptr);
    EXPECT_EQ(editor->fields().address->editor()->placeholderText(), QStringLiteral("https://…"));
    chooseInMenu(QStringLiteral("Gong"));
    editor->fields().sound->click();
    // Once a sound is chosen the rule has something to do without a webhook, so the address
    // becomes optional.
    EXPECT_EQ(editor->fields().address->editor()->placeholderText(), QStringLiteral("https://… (optional)"));
    type(editor->fields().address, QStringLiteral("https://hooks.local/a"));
    type(editor->fields().token, secret);
    editor->buttons().save->click();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));
    ASSERT_EQ(stored(doorbell).eventRules.size(), 1);
    const QUuid ruleId = stored(doorbell).eventRules[0].id();
    EXPECT_EQ(TestKeychain::current().string(KeychainStore::ruleTokenService, UuidText::format(ruleId)), secret);
    // Goes through the raw bytes under each preferences key, so the token is found wherever it
    // might have been written. A key without data counts as empty.
    for (const QString& key : h.store.defaults.keys()) {
        EXPECT_FALSE(h.store.defaults.data(key).value_or(QByteArray()).contains(secret.toUtf8())) << key.toStdString();
    }
    EXPECT_EQ(section->rows()[0].summary->text(), QStringLiteral("hooks.local/a + „Gong“"));

    // No sheet is open here; the row itself must follow the library, first to the new name and
    // then to the text for a deleted announcement.
    sounds.rename(gong.id, QStringLiteral("Glocke"));
    EXPECT_EQ(section->rows()[0].summary->text(), QStringLiteral("hooks.local/a + „Glocke“"));
    sounds.remove(gong.id);
    EXPECT_EQ(section->rows()[0].summary->text(), QStringLiteral("hooks.local/a + „Gelöschte Ansage“"));

    section->rows()[0].edit->click();
    editor = section->sheet();
    sheet = editor;
    // The rule keeps its reference after the announcement is removed, and the sheet says so
    // instead of falling back to another choice.
    EXPECT_EQ(editor->fields().sound->currentTitle(), QStringLiteral("Gelöschte Ansage"));
    editor->buttons().remove->click();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));
    // Deleting the rule must also clear its keychain entry, or the token would stay behind with
    // nothing referring to it.
    EXPECT_FALSE(TestKeychain::current().string(KeychainStore::ruleTokenService, UuidText::format(ruleId)));
}

// Runs "Testen" once per kind of answer: success, an error status, a redirect and silence. Each
// case gets a fresh sheet, which is dropped afterwards, so nothing may end up in the settings.
TEST_F(CameraEditorsTest, WebhookTestsAgainstALoopbackServer)
{
    target->route("POST", "/ok", TestResponse::empty(204));
    target->route("POST", "/missing", TestResponse::empty(404));
    // The redirect is not followed: the user sees status 302 as the answer.
    target->route("POST", "/moved", TestResponse::redirect("/elsewhere"));
    target->route("POST", "/silent", TestResponse::never());
    struct Case {
        QByteArray path;
        QString shown;
        bool ok;
    };
    // The expected timeout text is built by the error type itself from this host, so the case
    // checks which error is shown and not its wording.
    const QString host = QStringLiteral("127.0.0.1");
    const QList<Case> cases{
        {"/ok", QStringLiteral("Test erfolgreich · HTTP 204"), true},
        {"/missing", QStringLiteral("Server antwortete mit Status 404."), false},
        {"/moved", QStringLiteral("Server antwortete mit Status 302."), false},
        {"/silent",
         CameraActionError::transportFailure(CameraActionError::Transport::timedOut, host).errorDescription(), false},
    };
    // Started before the page is built, so the log check at the end covers the requests of all
    // four cases.
    LogCapture logs;
    auto tab = makeTab(webhookOnly);
    ASSERT_NE(tab->detail(), nullptr);
    PopupButtonsSection* section = tab->detail()->buttons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Short only where no answer comes: a busy machine may take longer
        // than that to answer on loopback.
        timeout = c.path == "/silent" ? 500ms : 5s;
        section->addButton()->click();
        ActionEditorSheet* editor = section->sheet();
        type(editor->fields().title, QStringLiteral("Tor"));
        type(editor->fields().address, url(c.path));
        type(editor->fields().token, secret);
        ASSERT_TRUE(editor->buttons().test->isEnabled());
        editor->buttons().test->click();
        // These states must hold right after the click, before the event loop runs and an answer
        // could come in. The disabled button also keeps a second test from starting meanwhile.
        EXPECT_EQ(editor->buttons().test->text(), QStringLiteral("Teste …"));
        EXPECT_FALSE(editor->buttons().test->isEnabled());
        EXPECT_TRUE(editor->testResult()->isHidden());
        // Waits for the model to finish, whatever the outcome, so a failed test does not run into
        // the waiting limit.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !editor->model().test().isRunning(); }));
        EXPECT_EQ(editor->testResult()->text(), c.shown);
        EXPECT_FALSE(editor->testResult()->isHidden());
        EXPECT_EQ(editor->model().test().phase(),
                  c.ok ? WebhookTestState::Phase::succeeded : WebhookTestState::Phase::failed);
        EXPECT_EQ(editor->buttons().test->text(), QStringLiteral("Testen"));
        QPointer<QWidget> sheet = editor;
        press(editor, Qt::Key_Escape);
        // The old sheet must be gone before the next round opens one from the same section.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(sheet); }));
    }
    EXPECT_TRUE(stored(webhookOnly).actions.isEmpty()) << "a test stores nothing";
    const auto requests = target->requestsTo("/ok");
    // Exactly one request, carrying the typed token as a bearer header although nothing was saved.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer ") + secret.toUtf8());
    // The failed cases count too, since error messages are a likely place for a token to slip into
    // the log.
    for (const QString& line : logs.lines()) {
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

TEST_F(CameraEditorsTest, RuleTestSendsTheRuleAsTypedAndIgnoresTheDelay)
{
    // Routed for GET, the method chosen below in place of the default POST.
    target->route("GET", "/regel", TestResponse::empty(500));
    auto tab = makeTab(doorbell);
    ASSERT_NE(tab->detail(), nullptr);
    EventRulesSection* section = tab->detail()->rules();
    section->addButton()->click();
    EventRuleEditorSheet* editor = section->sheet();
    EXPECT_FALSE(editor->buttons().test->isEnabled());
    // Blanks around the address must be dropped for the test request as they are on saving.
    type(editor->fields().address, QStringLiteral(" ") + url("/regel") + QStringLiteral(" "));
    editor->fields().method->choose(0);
    // Were the delay honoured, the request would go out ten minutes later.
    type(editor->fields().delay, QStringLiteral("600"));
    editor->buttons().test->click();
    EXPECT_EQ(editor->buttons().test->text(), QStringLiteral("Teste …"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !editor->model().test().isRunning(); }));
    // The server's own status is reported, which shows the request arrived and was answered.
    EXPECT_EQ(editor->testResult()->text(), QStringLiteral("Server antwortete mit Status 500."));
    EXPECT_EQ(target->requestsTo("/regel").size(), 1);
    EXPECT_TRUE(stored(doorbell).eventRules.isEmpty());
}

TEST_F(CameraEditorsTest, ThePageFollowsTheConsoleCameraList)
{
    // Copied first, then the list is emptied before the page is built, so the page opens on an
    // entry whose camera it does not know yet.
    const QList<ProtectCamera> listed = h.cameras;
    h.cameras.clear();
    auto tab = makeTab(doorbell);
    ASSERT_NE(tab->detail(), nullptr);
    // The trigger chips depend on what the camera can detect, so a hint stands in their place
    // until the list arrives.
    EXPECT_EQ(tab->detail()->triggers(), nullptr);
    EXPECT_EQ(tab->detail()->parts().triggerHint->text(), QStringLiteral("Kamera wird geladen …"));
    ASSERT_NE(tab->detail()->rules(), nullptr) << "shown while the camera list loads";
    tab->detail()->rules()->openNew();
    ASSERT_NE(tab->detail()->rules()->sheet(), nullptr);
    // Without the camera's own list the sheet offers a general choice of six; this doorbell would
    // offer fewer, as it has three triggers.
    EXPECT_EQ(tab->detail()->rules()->sheet()->model().kindOptions().size(), 6) << "the six common kinds";
    tab->detail()->rules()->sheet()->reject();

    h.cameras = listed;
    h.cameraListChanged();
    // The detail page is fetched again after the change, so these checks hold whether it was
    // updated or replaced.
    ASSERT_NE(tab->detail(), nullptr);
    ASSERT_NE(tab->detail()->triggers(), nullptr);
    // Motion is among the triggers of the listed camera, so its chip must exist now.
    EXPECT_NE(tab->detail()->triggers()->chip(TriggerKind::motion), nullptr);
    EXPECT_EQ(tab->detail()->parts().subtitle->text(), QStringLiteral("Klingelkamera · Lautsprecher"));
}
