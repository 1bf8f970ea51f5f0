/*
 * Checks the texts, warnings, selection rules and column widths behind the cameras settings page.
 * The CameraRules cases call static functions on entries and cameras built in memory and compare
 * the German texts letter by letter. The CamerasTabModelTest cases drive a CamerasTabModel over a
 * CamerasTabHarness: the test changes entries through the harness or the model, then reads the
 * outcome back from the harness's settings, navigation and recorded wizard starts. Model and test
 * share that one harness, so a write on either side is seen by the other.
 */
#include "CamerasTabHarness.h"
#include "WidgetTestApp.h"

#include "Views/Settings/Cameras/ActionRowLayout.h"
#include "Views/Settings/Controllers/CameraDetailModel.h"

#include <QWidget>

#include <cmath>

#include "TestEventLoop.h"

#include <gtest/gtest.h>

namespace {

// Sets only the label and the hotkey, the two fields the conflict cases vary, and leaves the
// others at their defaults.
WebhookMapping entryWith(const QString& label, std::optional<CameraHotkey> hotkey)
{
    WebhookMapping entry;
    entry.label = label;
    entry.hotkey = std::move(hotkey);
    return entry;
}

// Each pair is a key code and its modifier mask, in the order the keys are pressed. One pair makes
// a one-step hotkey, two make a sequence. A code of 0 is a real key here and not "no key": the
// conflict test below expects it to collide.
CameraHotkey keys(std::initializer_list<std::pair<quint16, quint32>> steps)
{
    QList<CameraHotkey::HotkeyStep> list;
    for (const auto& [code, modifiers] : steps) {
        list.append({code, modifiers});
    }
    return CameraHotkey(list);
}

} // namespace

TEST(CameraRules, DisplayNameFallsBackToWebhookIdThenKamera)
{
    struct Case {
        QString label, webhook, expected;
    };
    // Whitespace is trimmed before a text counts as present, so a label of three blanks gives way
    // to the webhook id, and that is trimmed in turn: "  garten " becomes "garten". With both
    // blank the fixed word is left, so the name is not empty in any of these cases.
    for (const Case& c : {Case{QStringLiteral(" Haustür \n"), QStringLiteral("x"), QStringLiteral("Haustür")},
                          Case{QStringLiteral("   "), QStringLiteral("  garten "), QStringLiteral("garten")},
                          Case{QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("Kamera")}}) {
        WebhookMapping entry;
        entry.label = c.label;
        entry.webhookId = c.webhook;
        EXPECT_EQ(entry.displayName(), c.expected) << c.label.toStdString();
    }
}

TEST(CameraRules, TriggerLabelsFollowDisplayOrderFoldLinesAndRespectTheConsole)
{
    WebhookMapping entry;
    entry.protectCameraId = QStringLiteral("cam1");
    entry.triggers = {TriggerKind::person, TriggerKind::personLine, TriggerKind::vehicleLine};
    const auto all = testCamera(QStringLiteral("cam1"), QStringLiteral("Einfahrt"),
                                {TriggerKind::person, TriggerKind::personLine, TriggerKind::vehicleLine});
    // Three kinds give two labels: personLine and vehicleLine share the text "Linie", which is
    // listed once.
    EXPECT_EQ(CamerasTabModel::triggerLabels(entry, {all}),
              (QStringList{TriggerKinds::label(TriggerKind::person), QStringLiteral("Linie")}));
    // Not listed: every selected kind counts.
    EXPECT_EQ(CamerasTabModel::triggerLabels(entry, {}),
              (QStringList{TriggerKinds::label(TriggerKind::person), QStringLiteral("Linie")}));
    // Listed, but the console enables none of them.
    const auto none = testCamera(QStringLiteral("cam1"), QStringLiteral("Einfahrt"), {TriggerKind::ring});
    EXPECT_TRUE(CamerasTabModel::triggerLabels(entry, {none}).isEmpty());
    // Webhook-only entries have no labels.
    entry.protectCameraId.reset();
    // The selected kinds are still set at this point. It is the missing camera id alone that
    // empties the list.
    EXPECT_TRUE(CamerasTabModel::triggerLabels(entry, {all}).isEmpty());
}

TEST(CameraRules, HotkeyConflicts)
{
    // ctrlA and ctrlB differ only in the key code, 0 against 11. The first step of ctrlAthenF
    // equals the whole of ctrlA, which is what makes the prefix conflict further down.
    const auto ctrlA = keys({{0, CameraHotkey::controlMask}});
    const auto ctrlB = keys({{11, CameraHotkey::controlMask}});
    const auto ctrlAthenF = keys({{0, CameraHotkey::controlMask}, {3, 0}});
    const QString same = QStringLiteral("Dieses Tastenkürzel haben mehrere Kameras:");

    // Same one-step hotkey: both names, each page lists its own entry too;
    // unlabelled entries are left out of the names.
    const auto einfahrt = entryWith(QStringLiteral("Einfahrt"), ctrlA);
    // The blanks around the label must not reach the message, which lists "Garten".
    const auto garten = entryWith(QStringLiteral(" Garten "), ctrlA);
    const auto blank = entryWith(QString(), ctrlA);
    QList<WebhookMapping> all{einfahrt, garten, blank};
    EXPECT_EQ(CameraDetailModel::hotkeyConflictMessage(einfahrt, all), same + QStringLiteral(" Einfahrt, Garten."));
    // Asked for the unlabelled entry, the message still names the two others that share its
    // hotkey.
    EXPECT_EQ(CameraDetailModel::hotkeyConflictMessage(blank, all), same + QStringLiteral(" Einfahrt, Garten."));
    const auto blank2 = entryWith(QStringLiteral(" "), ctrlA);
    // With no name left to list, the sentence closes with a full stop in place of the colon. A
    // label of one blank counts as unlabelled just like an empty one.
    EXPECT_EQ(CameraDetailModel::hotkeyConflictMessage(blank, {blank, blank2}),
              QStringLiteral("Dieses Tastenkürzel haben mehrere Kameras."));

    // A sequence and the one-step hotkey of its first key.
    const auto sequence = entryWith(QStringLiteral("Tor"), ctrlAthenF);
    all = {einfahrt, sequence};
    // The same pair gives two different messages, depending on which entry is asked about: the
    // sequence is told that its first key is taken, the one-step entry that it blocks the
    // sequence.
    EXPECT_EQ(CameraDetailModel::hotkeyConflictMessage(sequence, all),
              QStringLiteral("Die erste Taste kollidiert mit dem Einzel-Shortcut von Einfahrt."));
    EXPECT_EQ(CameraDetailModel::hotkeyConflictMessage(einfahrt, all),
              QStringLiteral("Dieser Shortcut blockiert die Sequenz von Tor."));
    // Same modifiers, another key: no conflict.
    const auto other = entryWith(QStringLiteral("Hof"), ctrlB);
    EXPECT_EQ(CameraDetailModel::hotkeyConflictMessage(other, {other, sequence}), std::nullopt);
    // A sequence assigned in full twice: only the same-hotkey message.
    const auto sequence2 = entryWith(QStringLiteral("Tor 2"), ctrlAthenF);
    // The entry einfahrt is in the list on purpose. Its hotkey equals the first step of the
    // sequence, which alone would give the message about the first key, so this shows that a full
    // match takes precedence over a prefix match.
    EXPECT_EQ(CameraDetailModel::hotkeyConflictMessage(sequence, {einfahrt, sequence, sequence2}),
              same + QStringLiteral(" Tor, Tor 2."));
    // No hotkey, or one without steps.
    EXPECT_EQ(CameraDetailModel::hotkeyConflictMessage(entryWith(QStringLiteral("x"), std::nullopt), all),
              std::nullopt);
    // Both entries hold a hotkey with no steps. That must not be reported as one hotkey used
    // twice.
    EXPECT_EQ(CameraDetailModel::hotkeyConflictMessage(entryWith(QStringLiteral("x"), CameraHotkey()),
                                                       {entryWith(QStringLiteral("y"), CameraHotkey())}),
              std::nullopt);
}

TEST(CameraRules, SubtitleAndTriggerHint)
{
    WebhookMapping entry;
    EXPECT_EQ(CameraDetailModel::subtitle(entry, std::nullopt), QStringLiteral("nur Webhook"));
    EXPECT_EQ(CameraDetailModel::triggerHint(entry, std::nullopt),
              QStringLiteral("Diese Kamera meldet sich nur per Webhook (siehe „Erweitert“)."));
    // An id without camera data is the state before the list has arrived. The subtitle stays empty
    // and the hint says that the camera is loading, until an error text is passed, which then
    // replaces the hint word for word.
    entry.protectCameraId = QStringLiteral("c");
    EXPECT_EQ(CameraDetailModel::subtitle(entry, std::nullopt), QString());
    EXPECT_EQ(CameraDetailModel::triggerHint(entry, std::nullopt), QStringLiteral("Kamera wird geladen …"));
    EXPECT_EQ(CameraDetailModel::triggerHint(entry, QStringLiteral("Zeitüberschreitung")),
              QStringLiteral("Zeitüberschreitung"));
    // The last two arguments of testCamera supply the two halves of the subtitle. The " · "
    // appears only when both are there: without the first, "Lautsprecher" stands alone.
    EXPECT_EQ(CameraDetailModel::subtitle(entry, testCamera("c", "n", {}, QStringLiteral("Klingelkamera"), true)),
              QStringLiteral("Klingelkamera · Lautsprecher"));
    EXPECT_EQ(CameraDetailModel::subtitle(entry, testCamera("c", "n", {}, std::nullopt, true)),
              QStringLiteral("Lautsprecher"));
    EXPECT_EQ(CameraDetailModel::subtitle(entry, testCamera("c", "n", {})), QString());
}

TEST(CameraRules, CameraOptionsKeepAnUnknownCamera)
{
    WebhookMapping entry;
    const QList<ProtectCamera> cameras{testCamera("a", "Einfahrt", {}), testCamera("b", "Garten", {})};
    using O = CameraDetailModel::CameraOption;
    EXPECT_EQ(CameraDetailModel::cameraOptions(entry, cameras),
              (QList<O>{{std::nullopt, QStringLiteral("Keine (nur Webhook)")},
                        {QStringLiteral("a"), QStringLiteral("Einfahrt")},
                        {QStringLiteral("b"), QStringLiteral("Garten")}}));
    // The id is in neither camera. The list grows from three options to four, the extra one last,
    // so the stored choice still has an option that matches it.
    entry.protectCameraId = QStringLiteral("gone");
    const auto options = CameraDetailModel::cameraOptions(entry, cameras);
    // An assertion and not an expectation, because last() needs a list that is not empty.
    ASSERT_EQ(options.size(), 4);
    EXPECT_EQ(options.last(), (O{QStringLiteral("gone"), QStringLiteral("Unbekannte Kamera")}));
}

TEST(CameraRules, StreamWarnings)
{
    struct Case {
        const char* address;
        std::optional<QString> warning;
    };
    const QString rtsps = QStringLiteral("RTSPS wird nicht unterstützt. Bitte rtsp:// verwenden.");
    const QString port = QStringLiteral("Port 7441 wird nicht unterstützt. Bitte Port 7447 verwenden.");
    const QString srtp = QStringLiteral("?enableSrtp wird nicht unterstützt. Bitte entfernen.");
    // An address gets at most one warning. The third one has the wrong scheme, the wrong port and
    // the SRTP option, yet only the scheme is reported. Upper and lower case make no difference,
    // and the SRTP option is found even without a question mark, as in "/ENABLESRTP". A blank
    // address gives no warning.
    for (const Case& c : {Case{"  \n", std::nullopt}, Case{"rtsp://h:7447/abc", std::nullopt},
                          Case{"RTSPS://h:7441/abc?enableSrtp", rtsps}, Case{"rtsp://h:7441/abc", port},
                          Case{"rtsp://h:7447/abc/ENABLESRTP", srtp}}) {
        EXPECT_EQ(CameraDetailModel::streamURLWarning(QString::fromUtf8(c.address)), c.warning) << c.address;
    }
}

TEST(CameraRules, SizeTextsAndTypedSizes)
{
    struct Case {
        const char* typed;
        std::optional<double> stored;
    };
    // Only digits count and at most five of them: "480px" gives 480, "1.5" loses its point and
    // becomes 15, and "123456" is cut to 12345. Zero and text without digits give no size.
    for (const Case& c : {Case{"480px", 480.0}, Case{"1.5", 15.0}, Case{"0", std::nullopt}, Case{"abc", std::nullopt},
                          Case{"123456", 12345.0}}) {
        EXPECT_EQ(PopupSizeOverride::valueFromText(QString::fromUtf8(c.typed)), c.stored) << c.typed;
    }
    EXPECT_EQ(CameraDetailModel::sizeText(std::nullopt), QString());
    // The fraction is cut off, not rounded.
    EXPECT_EQ(CameraDetailModel::sizeText(480.9), QStringLiteral("480"));
    // Values a whole number cannot hold are shown as automatic.
    EXPECT_EQ(CameraDetailModel::sizeText(std::numeric_limits<double>::infinity()), QString());
    EXPECT_EQ(CameraDetailModel::sizeText(std::numeric_limits<double>::quiet_NaN()), QString());
    // This value is finite but far beyond any integer type. Converting such a double to an integer
    // is undefined in C++, so the range has to be checked before the conversion, as for infinity
    // and NaN.
    EXPECT_EQ(CameraDetailModel::sizeText(1e300), QString());
}

TEST(CameraRules, DefaultTriggersOnlyForAnEntryWithoutKinds)
{
    const QList<ProtectCamera> cameras{
        testCamera("doorbell", "Tür", {TriggerKind::person, TriggerKind::vehicle, TriggerKind::ring})};
    WebhookMapping empty;
    // Cleared explicitly, so that the case does not depend on the kinds a new entry starts with.
    empty.triggers = {};
    EXPECT_TRUE(CameraDetailModel::applyDefaultTriggers(empty, QStringLiteral("doorbell"), cameras));
    // The camera enables person, vehicle and ring, but the defaults take only person and ring. The
    // result true tells the caller that the entry was changed.
    EXPECT_EQ(empty.triggers, (TriggerKindSet{TriggerKind::person, TriggerKind::ring}));

    WebhookMapping vehicle;
    vehicle.triggers = {TriggerKind::vehicle};
    // One chosen kind is enough to keep the defaults away, even though it is not a default kind
    // itself.
    EXPECT_FALSE(CameraDetailModel::applyDefaultTriggers(vehicle, QStringLiteral("doorbell"), cameras));
    EXPECT_EQ(vehicle.triggers, (TriggerKindSet{TriggerKind::vehicle}));

    WebhookMapping unknown;
    unknown.triggers = {};
    // An id that is not in the list and no id at all both leave the entry as it was and return
    // false.
    EXPECT_FALSE(CameraDetailModel::applyDefaultTriggers(unknown, QStringLiteral("gone"), cameras));
    EXPECT_FALSE(CameraDetailModel::applyDefaultTriggers(unknown, std::nullopt, cameras));
    EXPECT_TRUE(unknown.triggers.isEmpty());
}

// The test framework builds a new fixture for each test, so entries, selection and recorded calls
// do not carry over. The harness is a member and is therefore constructed before SetUp makes sure
// that the widget application exists.
class CamerasTabModelTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }
    CamerasTabHarness h;
};

TEST_F(CamerasTabModelTest, SelectionFollowsTheEntries)
{
    CamerasTabModel model(h.modelEnvironment());
    model.ensureSelection();
    EXPECT_EQ(h.navigation.selectedEntry(), std::nullopt);

    const QUuid first = h.addEntry();
    // The first entry is selected without a call to select(). The second one must not take the
    // selection over.
    EXPECT_EQ(h.navigation.selectedEntry(), first);
    const QUuid second = h.addEntry();
    EXPECT_EQ(h.navigation.selectedEntry(), first);

    // Set elsewhere to an entry that no longer exists.
    h.navigation.setSelectedEntry(QUuid::createUuid());
    model.appeared();
    EXPECT_EQ(h.navigation.selectedEntry(), first);
    // The exact count shows that appeared() asks for one refresh, and that neither
    // ensureSelection() nor adding entries asked for any.
    EXPECT_EQ(h.refreshes, 1);

    // Removing the selected entry moves the selection to the one that is left. Removing that one
    // too clears it, so the selection does not point at a missing entry.
    model.select(second);
    model.remove(second);
    EXPECT_EQ(h.navigation.selectedEntry(), first);
    model.remove(first);
    EXPECT_EQ(h.navigation.selectedEntry(), std::nullopt);
}

TEST_F(CamerasTabModelTest, AddMenuAndEmptyStateDependOnTheConsole)
{
    CamerasTabModel model(h.modelEnvironment());
    EXPECT_EQ(model.addMenuTitles(), QStringList{QStringLiteral("Nur per Webhook")});
    EXPECT_EQ(model.emptyStateButtonTitle(), QStringLiteral("Einrichtung starten …"));
    // Without a console this starts the wizard at its welcome step. The start is only recorded
    // here and is compared with the later ones at the end of the test.
    model.pressEmptyStateButton();

    model.chooseAddMenuItem(QStringLiteral("Nur per Webhook"));
    ASSERT_EQ(h.settings->mappings().size(), 1);
    const WebhookMapping added = h.settings->mappings().first();
    EXPECT_EQ(h.navigation.selectedEntry(), added.entryId);
    // The new entry has neither a label nor a webhook id, so its name is the last fallback.
    EXPECT_EQ(added.displayName(), QStringLiteral("Kamera"));
    EXPECT_EQ(model.stateText(added), QStringLiteral("Webhook"));

    h.configureConsole();
    EXPECT_EQ(model.addMenuTitles(),
              (QStringList{QStringLiteral("Aus Protect wählen …"), QStringLiteral("Nur per Webhook")}));
    EXPECT_EQ(model.emptyStateButtonTitle(), QStringLiteral("Kameras aus Protect wählen …"));
    model.chooseAddMenuItem(QStringLiteral("Aus Protect wählen …"));
    model.pressEmptyStateButton();
    // Choosing from Protect only opens the wizard. The count is still one, from the webhook entry
    // added earlier.
    EXPECT_EQ(h.settings->mappings().size(), 1);
    EXPECT_EQ(h.wizardStarts, (QList<CamerasTabModel::WizardStart>{CamerasTabModel::WizardStart::welcome,
                                                                   CamerasTabModel::WizardStart::cameras,
                                                                   CamerasTabModel::WizardStart::cameras}));
}

TEST_F(CamerasTabModelTest, WritesReplaceTheEntryAndDropWhenItIsGone)
{
    CamerasTabModel model(h.modelEnvironment());
    const QUuid a = h.addEntry([](WebhookMapping& e) { e.label = QStringLiteral("A"); });
    const QUuid b = h.addEntry([](WebhookMapping& e) { e.label = QStringLiteral("B"); });
    // A copy that keeps its entry id, by which write() finds the place to replace.
    WebhookMapping edited = *model.entry(b);
    edited.label = QStringLiteral("Garten");
    EXPECT_TRUE(model.write(edited));
    // Reading through relaunched settings proves that the change was saved and not just held in
    // memory. The entry also keeps its second place.
    auto reloaded = h.store.relaunch();
    ASSERT_EQ(reloaded->mappings().size(), 2);
    EXPECT_EQ(reloaded->mappings()[0].entryId, a);
    EXPECT_EQ(reloaded->mappings()[1].label, QStringLiteral("Garten"));

    model.remove(b);
    edited.label = QStringLiteral("zu spät");
    // A late write returns false and must not bring the removed entry back.
    EXPECT_FALSE(model.write(edited));
    EXPECT_EQ(h.settings->mappings().size(), 1);
}

TEST_F(CamerasTabModelTest, StateLineShowsTheMuteAndDropsItWhenItRunsOut)
{
    CamerasTabModel model(h.modelEnvironment());
    const QUuid id = h.addEntry([](WebhookMapping& e) {
        e.protectCameraId = QStringLiteral("cam");
        e.triggers = {TriggerKind::person};
        // With the webhook trigger off, the line expected after the mute is the label of person
        // alone.
        e.webhookTriggerEnabled = false;
    });
    // This is a copy. The mute takes effect only when the changed schedule is handed back with
    // setMuteSchedule().
    auto schedule = h.settings->muteSchedule();
    schedule.mute(UuidText::format(id), 0.05, h.store.clock.now());
    h.settings->setMuteSchedule(schedule);
    EXPECT_TRUE(model.stateText(*model.entry(id)).startsWith(QStringLiteral("stumm bis ")));

    int changes = 0;
    // Connected after the mute has been stored, so that storing it is not counted as the change
    // the test waits for.
    QObject::connect(&model, &CamerasTabModel::changed, [&changes] { ++changes; });
    // Moves the test clock past the end of the mute. The wait that follows keeps the event loop
    // running until the model reports the change, since it need not come during this call.
    h.store.clock.advance(1);
    // The page is told to show again once the mute has run out.
    ASSERT_TRUE(TestEventLoop::waitUntil([&changes] { return changes > 0; }));
    EXPECT_EQ(model.stateText(*model.entry(id)), TriggerKinds::label(TriggerKind::person));
}

TEST(CameraRules, ActionRowColumns)
{
    struct Case {
        double width;
        QList<double> columns;
    };
    // 300: flexible 186 split 1 : 1.6; below 114 nothing is left to share.
    for (const Case& c :
         {Case{300, {186 / 2.6, 46, 186 * 1.6 / 2.6, 44}}, Case{113, {0, 46, 0, 44}}, Case{0, {0, 46, 0, 44}}}) {
        // The columns of 46 and 44 and three gaps of 8 make up the 114. A width of 300 leaves 186,
        // shared as about 71.5 and 114.5. At 113 the rest would be -1, and the flexible columns
        // must stop at 0 instead of going negative.
        const auto widths = ActionRowLayout::columnWidths(c.width);
        ASSERT_EQ(widths.size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(widths[i], c.columns[i], 1e-9) << c.width << " column " << i;
        }
    }
    // Placed at each column's left edge, centred vertically.
    ensureWidgetApplication();
    QWidget row;
    auto* layout = new ActionRowLayout(&row);
    QList<QWidget*> children;
    for (int i = 0; i < 4; ++i) {
        auto* child = new QWidget;
        // Four different heights, 10, 12, 14 and 16, so that the children do not all share one
        // vertical position.
        child->setMinimumHeight(10 + 2 * i);
        layout->addWidget(child);
        children.append(child);
    }
    // The row is not shown, so nothing lays it out by itself and the layout is given its rectangle
    // directly.
    layout->setGeometry(QRect(0, 0, 300, 40));
    EXPECT_EQ(children[0]->geometry().x(), 0);
    // 71.5 plus the gap of 8 is about 79.5, which rounds to 80. The last column starts at 300 - 44
    // = 256.
    EXPECT_EQ(children[1]->geometry().x(), static_cast<int>(std::round(186 / 2.6 + 8)));
    EXPECT_EQ(children[3]->geometry().x(), static_cast<int>(std::round(300 - 44.0)));
    // A child 10 high, centred in 40, covers the rows 15 to 24. QRect::center() halves 39 in whole
    // numbers, which gives 19 and not 20.
    EXPECT_EQ(children[0]->geometry().center().y(), 19);
}
