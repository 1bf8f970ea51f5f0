/*
 * Checks the rules behind the buttons that a webhook entry offers in its popup. PopupButtonsModel
 * is called without an object: it turns a CameraAction into row texts and stores or removes
 * actions in an entry's list. ActionEditorModel is an object holding one draft, from which it
 * derives heading, warning, sound options and whether saving or testing is allowed. The cases
 * share one known announcement, so a sound id either matches it or, when freshly drawn, counts as
 * deleted.
 */
#include "Views/Settings/Controllers/ActionEditorModel.h"
#include "Views/Settings/Controllers/PopupButtonsModel.h"

#include "AppCore/UuidText.h"

#include <gtest/gtest.h>

namespace {

// The id is random on each run, so cases refer to gong.id and never to a literal.
const Announcement gong(UuidText::random(), QStringLiteral("Gong"), Announcement::Kind::file);

// Fields that are not passed, such as the bearer token, keep the defaults of CameraAction; tests
// that need them set them afterwards.
CameraAction button(const QString& title, const QString& url, CameraAction::Method method = CameraAction::Method::post,
                    std::optional<QUuid> sound = std::nullopt)
{
    CameraAction action;
    action.title = title;
    action.url = url;
    action.method = method;
    action.soundId = sound;
    return action;
}

} // namespace

TEST(PopupButtons, RowTexts)
{
    // No announcement list contains this id, so it plays a sound that was deleted while a button
    // still points to it.
    const QUuid gone = UuidText::random();
    struct Case {
        CameraAction action;
        QString title, badge, target;
    };
    const QList<Case> cases{
        {button(QStringLiteral("  \n"), QStringLiteral("https://tor.local/auf")), QStringLiteral("Ohne Titel"),
         QStringLiteral("POST"), QStringLiteral("tor.local/auf")},
        {button(QStringLiteral(" Licht "), QStringLiteral("HTTP://Licht.local/An"), CameraAction::Method::get),
         QStringLiteral("Licht"), QStringLiteral("GET"), QStringLiteral("Licht.local/An")},
        // Another scheme keeps it; without a usable address a sound makes "TON".
        {button(QStringLiteral("Ftp"), QStringLiteral("ftp://x.local"), CameraAction::Method::post, gong.id),
         QStringLiteral("Ftp"), QStringLiteral("TON"), QStringLiteral("ftp://x.local + Ton")},
        {button(QStringLiteral("Ftp"), QStringLiteral("ftp://x.local")), QStringLiteral("Ftp"), QStringLiteral("POST"),
         QStringLiteral("ftp://x.local")},
        {button(QStringLiteral("Beides"), QStringLiteral("https://a.local"), CameraAction::Method::get, gong.id),
         QStringLiteral("Beides"), QStringLiteral("GET"), QStringLiteral("a.local + Ton")},
        {button(QStringLiteral("Nur Ton"), QString(), CameraAction::Method::post, gong.id), QStringLiteral("Nur Ton"),
         QStringLiteral("TON"), QStringLiteral("Ton „Gong“")},
        {button(QStringLiteral("Weg"), QString(), CameraAction::Method::post, gone), QStringLiteral("Weg"),
         QStringLiteral("TON"), QStringLiteral("Ton „Gelöschte Ansage“")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.url.toStdString());
        EXPECT_EQ(PopupButtonsModel::rowTitle(c.action), c.title);
        EXPECT_EQ(PopupButtonsModel::badge(c.action), c.badge);
        // The announcement list is needed to turn a sound id into its title. That title appears
        // only when the sound stands alone; after an address the target just adds "+ Ton".
        EXPECT_EQ(PopupButtonsModel::target(c.action, {gong}), c.target);
    }
    EXPECT_EQ(PopupButtonsModel::sectionTitle(), QStringLiteral("Buttons im Popup (max. 3)"));
}

TEST(PopupButtons, SaveReplacesInPlaceAppendsUpToThreeAndDeleteKeepsOrder)
{
    WebhookMapping entry;
    // A new action must start blank, because any preset caption, address, token or sound could end
    // up in a stored button unnoticed.
    const CameraAction fresh = PopupButtonsModel::newAction();
    EXPECT_EQ(fresh.method, CameraAction::Method::post);
    EXPECT_EQ(fresh.icon, ActionIcon::bolt);
    EXPECT_FALSE(fresh.confirmBeforeRun);
    EXPECT_TRUE(fresh.title.isEmpty() && fresh.url.isEmpty() && fresh.bearerToken.isEmpty() && !fresh.soundId);

    // These copies keep the ids of the stored actions, which is what lets the later calls address
    // the same buttons again.
    QList<CameraAction> made;
    for (const QString& title : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        CameraAction action = PopupButtonsModel::newAction();
        action.title = title;
        made.append(action);
        EXPECT_TRUE(PopupButtonsModel::save(entry, action));
    }
    EXPECT_TRUE(PopupButtonsModel::isFull(entry));
    // The limit applies to an action the entry does not hold yet: save returns false and the list
    // stays at three.
    CameraAction fourth = PopupButtonsModel::newAction();
    EXPECT_FALSE(PopupButtonsModel::save(entry, fourth));
    ASSERT_EQ(entry.actions.size(), 3);

    // The caption changes but the id does not, so save finds the stored button and overwrites it
    // at index 1. This has to work although the entry is full.
    made[1].title = QStringLiteral("B2");
    EXPECT_TRUE(PopupButtonsModel::save(entry, made[1]));
    EXPECT_EQ(entry.actions[1].title, QStringLiteral("B2"));
    EXPECT_EQ(entry.actions.size(), 3);

    // With the first button gone the others move up without changing order, and the entry has room
    // for a new one again.
    PopupButtonsModel::remove(entry, made[0].id);
    ASSERT_EQ(entry.actions.size(), 2);
    EXPECT_EQ(entry.actions[0].title, QStringLiteral("B2"));
    EXPECT_EQ(entry.actions[1].title, QStringLiteral("C"));
    EXPECT_FALSE(PopupButtonsModel::isFull(entry));
}

TEST(ActionEditor, HeadingFollowsTheStoredCaption)
{
    // The second argument marks the button as new. A new button keeps the neutral heading even
    // though its draft already has a caption.
    EXPECT_EQ(ActionEditorModel(button(QStringLiteral("Tor"), {}), true, {}, false).heading(),
              QStringLiteral("Neuer Button"));
    // A stored button is named by its trimmed caption; the next case shows that a blank one falls
    // back to the heading of a new button.
    EXPECT_EQ(ActionEditorModel(button(QStringLiteral("  Tor auf \n"), {}), false, {}, false).heading(),
              QStringLiteral("Button „Tor auf“"));
    EXPECT_EQ(ActionEditorModel(button(QStringLiteral("   "), {}), false, {}, false).heading(),
              QStringLiteral("Neuer Button"));
}

TEST(ActionEditor, SaveTestAndWarningsFollowTheDraft)
{
    struct Case {
        const char* name;
        QString title, url, token;
        std::optional<QUuid> sound;
        // The two are independent: an empty caption blocks saving but not testing, while a sound
        // without an address can be saved but has nothing to send.
        bool canSave, canTest;
        // Empty means that no warning is shown. That does not imply the draft can be saved, as the
        // "nothing" case shows.
        std::optional<QString> warning;
    };
    const QString invalid = WebhookEditorRules::invalidAddress;
    // Saving needs a caption plus either a usable http or https address or, with a blank address,
    // a sound. A sound does not rescue a bad address, so "ftp with sound" is refused. The token
    // warning needs plain http and a token that is not blank, and it does not block saving.
    const QList<Case> cases{
        {"empty caption", {}, QStringLiteral("https://a.local"), {}, {}, false, true, {}},
        {"valid https",
         QStringLiteral("Tor"),
         QStringLiteral(" https://a.local/x "),
         QStringLiteral("t"),
         {},
         true,
         true,
         {}},
        {"no scheme", QStringLiteral("Tor"), QStringLiteral("a.local/x"), {}, {}, false, false, invalid},
        {"ftp with sound", QStringLiteral("Tor"), QStringLiteral("ftp://a.local"), {}, gong.id, false, false, invalid},
        {"no host", QStringLiteral("Tor"), QStringLiteral("https://"), {}, {}, false, false, invalid},
        {"sound only", QStringLiteral("Tor"), QStringLiteral("  "), {}, gong.id, true, false, {}},
        {"nothing", QStringLiteral("Tor"), {}, {}, {}, false, false, {}},
        {"token over http",
         QStringLiteral("Tor"),
         QStringLiteral("HTTP://a.local"),
         QStringLiteral("geheim"),
         {},
         true,
         true,
         WebhookEditorRules::plainHttpToken},
        {"http without token",
         QStringLiteral("Tor"),
         QStringLiteral("http://a.local"),
         QStringLiteral("  "),
         {},
         true,
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraAction action = button(c.title, c.url);
        action.bearerToken = c.token;
        action.soundId = c.sound;
        const ActionEditorModel model(action, true, {gong}, true);
        EXPECT_EQ(model.canSave(), c.canSave);
        EXPECT_EQ(model.canTest(), c.canTest);
        EXPECT_EQ(model.warning(), c.warning);
    }
}

TEST(ActionEditor, SoundOptionsPlaceholderAndLimit)
{
    const QUuid gone = UuidText::random();
    // With neither address nor sound the placeholder asks for an address; once a sound is chosen
    // below, the address becomes optional.
    ActionEditorModel model(button(QStringLiteral("Tor"), {}), true, {gong}, true);
    EXPECT_EQ(model.addressPlaceholder(), QStringLiteral("https://…"));
    EXPECT_EQ(model.soundOptions(), (QList<WebhookEditorRules::SoundOption>{{std::nullopt, QStringLiteral("Kein Ton")},
                                                                            {gong.id, QStringLiteral("Gong")}}));
    // The draft is changed directly and the model is asked again, so its answers must come from
    // the current draft and not from the state at construction.
    model.draft.soundId = gone;
    EXPECT_EQ(model.addressPlaceholder(), QStringLiteral("https://… (optional)"));
    // "Kein Ton", the known announcement and an extra last option for the missing one, so that the
    // current choice stays visible in the list.
    ASSERT_EQ(model.soundOptions().size(), 3);
    EXPECT_EQ(model.soundOptions().last(), (WebhookEditorRules::SoundOption{gone, QStringLiteral("Gelöschte Ansage")}));
    EXPECT_TRUE(model.canSave()) << "a deleted announcement still counts";

    // A new button while the entry filled up meanwhile: never dropped
    // silently, "Sichern" waits with the limit text.
    model.setEntryFull(true);
    EXPECT_FALSE(model.canSave());
    EXPECT_EQ(model.limitText(), PopupButtonsModel::limitText);
    // The draft is the same, but the button now counts as stored; this flag alone decides whether
    // a full entry blocks saving.
    ActionEditorModel stored(model.draft, false, {gong}, true);
    stored.setEntryFull(true);
    EXPECT_TRUE(stored.canSave()) << "a stored button is replaced in place";
    EXPECT_FALSE(stored.limitText());
}

TEST(ActionEditor, TestRunUsesTheDraftAtThePressAndKeepsItsOutcome)
{
    ActionEditorModel model(button(QStringLiteral("Tor"), QStringLiteral("https://a.local/1")), true, {}, false);
    EXPECT_EQ(model.test(), WebhookTestState::idle());
    // startTest hands out the action to send and switches the state to running. While it runs,
    // canTest is false despite the valid address, so no second run can start.
    const CameraAction sent = model.startTest();
    EXPECT_TRUE(model.test().isRunning());
    EXPECT_EQ(model.test().buttonTitle(), QStringLiteral("Teste …"));
    EXPECT_FALSE(model.canTest());
    // An edit during the run must not reach the request already handed out, which still carries
    // the address from the press.
    model.draft.url = QStringLiteral("https://b.local/2");
    EXPECT_EQ(sent.url, QStringLiteral("https://a.local/1"));
    // An HTTP error ends the run as failed, with the status in the text, and the button gets its
    // normal title back.
    model.finishTest(WebhookTestState::of(CameraActionRunner::Result(CameraActionError::httpStatus(404))));
    EXPECT_EQ(model.test().resultText(), QStringLiteral("Server antwortete mit Status 404."));
    EXPECT_EQ(model.test().buttonTitle(), QStringLiteral("Testen"));
    model.draft.title = QStringLiteral("Anders");
    EXPECT_EQ(model.test().phase(), WebhookTestState::Phase::failed) << "edits keep the last outcome";
    // A later outcome replaces the earlier one, so the 404 text gives way to the success text.
    model.finishTest(WebhookTestState::of(CameraActionRunner::Result(204)));
    EXPECT_EQ(model.test().resultText(), QStringLiteral("Test erfolgreich · HTTP 204"));
}
