/*
 * Drives the recorder's controller directly with clicks and key presses, without a window. A click
 * starts or ends a recording; during it a combination is captured as the first step, and a second
 * key, Enter or Escape ends it, while a delete key with nothing captured clears the hotkey. The
 * signal hotkeyRecorded goes out for a saved or cleared hotkey, not for a cancelled one. The text
 * and message getters are checked along the way, because they change with the recording state, a
 * conflict and the background access.
 */
#include "Views/Settings/HotkeyRecorderController.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Step = CameraHotkey::HotkeyStep;
// The Super key arrives from Qt as MetaModifier, is stored as commandMask and is shown as "Super".
constexpr quint32 cmd = CameraHotkey::commandMask;
constexpr quint32 shift = CameraHotkey::shiftMask;
constexpr quint32 ctrl = CameraHotkey::controlMask;

struct Press {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct RecordingCase {
    const char* name;
    std::optional<CameraHotkey> before;
    QList<Press> presses;
    // What the controller holds after the presses. A first step that is only captured does not
    // count yet, so with Super+K pressed alone this is still the same as before.
    std::optional<CameraHotkey> after;
    bool written; // hotkeyRecorded emitted
    bool stillRecording;
    QString keyText;
};

// Key code 0 is the A key, so a zero code in a step is a real key and must not be taken for an
// empty one.
const CameraHotkey stored({Step{0, ctrl}}); // ⌃A

TEST(HotkeyRecorderController, RecordsKeyPressesAsTheTableSays)
{
    // Modifiers still held with the second key are dropped: Super+K, Super+1 becomes {40, cmd},
    // {18, 0}, so Super need not be released in between. Return and the delete keys depend on the
    // state. Return is ignored as a first step without a modifier, but after a first step it saves
    // that step alone; Backspace clears the hotkey at the start, but is an ordinary second step
    // later, stored as {51, 0}.
    const RecordingCase cases[] = {
        {"plain letter first does nothing",
         stored,
         {{Qt::Key_K}},
         stored,
         false,
         true,
         QString::fromUtf8("Taste drücken…")},
        {"command-K captured as first step",
         stored,
         {{Qt::Key_K, Qt::MetaModifier}},
         stored,
         false,
         true,
         QString::fromUtf8("Super+K, …")},
        {"two steps, command still held with the second",
         stored,
         {{Qt::Key_K, Qt::MetaModifier}, {Qt::Key_1, Qt::MetaModifier}},
         CameraHotkey({Step{40, cmd}, Step{18, 0}}),
         true,
         false,
         QString::fromUtf8("Super+K, 1")},
        {"a modifier alone is nothing, first or second",
         stored,
         {{Qt::Key_Control, Qt::ControlModifier},
          {Qt::Key_K, Qt::MetaModifier},
          {Qt::Key_Shift, Qt::ShiftModifier | Qt::MetaModifier}},
         stored,
         false,
         true,
         QString::fromUtf8("Super+K, …")},
        {"delete as second key is a step",
         stored,
         {{Qt::Key_K, Qt::MetaModifier}, {Qt::Key_Backspace}},
         CameraHotkey({Step{40, cmd}, Step{51, 0}}),
         true,
         false,
         QString::fromUtf8("Super+K, Rücktaste")},
        {"delete with nothing captured clears",
         stored,
         {{Qt::Key_Backspace}},
         std::nullopt,
         true,
         false,
         QString::fromUtf8("Kein Shortcut")},
        {"forward delete clears too",
         stored,
         {{Qt::Key_Delete, Qt::MetaModifier}},
         std::nullopt,
         true,
         false,
         QString::fromUtf8("Kein Shortcut")},
        {"return needs modifiers to be a first step, then return saves one step",
         std::nullopt,
         {{Qt::Key_Return}, {Qt::Key_Return, Qt::MetaModifier}, {Qt::Key_Return}},
         CameraHotkey({Step{36, cmd}}),
         true,
         false,
         QString::fromUtf8("Super+Enter")},
        {"keypad enter after a first step saves it alone",
         std::nullopt,
         {{Qt::Key_K, Qt::MetaModifier}, {Qt::Key_Enter, Qt::KeypadModifier}},
         CameraHotkey({Step{40, cmd}}),
         true,
         false,
         QString::fromUtf8("Super+K")},
        {"escape at the start keeps the hotkey",
         stored,
         {{Qt::Key_Escape}},
         stored,
         false,
         false,
         QString::fromUtf8("Strg+A")},
        {"escape after a first step keeps the hotkey",
         stored,
         {{Qt::Key_K, Qt::MetaModifier}, {Qt::Key_Escape}},
         stored,
         false,
         false,
         QString::fromUtf8("Strg+A")},
        {"shifted digit counts as the digit",
         std::nullopt,
         {{Qt::Key_Exclam, Qt::ShiftModifier}, {Qt::Key_Return}},
         CameraHotkey({Step{18, shift}}),
         true,
         false,
         QString::fromUtf8("Umschalt+1")},
        {"a key without a code is ignored",
         stored,
         {{Qt::Key_MediaPlay, Qt::MetaModifier}},
         stored,
         false,
         true,
         QString::fromUtf8("Taste drücken…")},
    };
    for (const RecordingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case, so that no captured step or signal count carries over
        // into the next one.
        HotkeyRecorderController controller(c.before, QString(), true);
        QSignalSpy written(&controller, &HotkeyRecorderController::hotkeyRecorded);
        controller.click();
        ASSERT_TRUE(controller.isRecording());
        for (const Press& press : c.presses) {
            EXPECT_TRUE(controller.keyPressed(press.key, press.modifiers)) << "every press is swallowed";
            // The press that ends the recording must be the last one, as keyPressed returns false
            // outside a recording and would fail the expectation above.
            if (!controller.isRecording()) {
                break;
            }
        }
        EXPECT_EQ(controller.hotkey(), c.after);
        // Clearing counts as a write as well: the delete cases end with no hotkey and still expect
        // one signal.
        EXPECT_EQ(written.count(), c.written ? 1 : 0);
        EXPECT_EQ(controller.isRecording(), c.stillRecording);
        EXPECT_EQ(controller.keyText(), c.keyText);
    }
}

TEST(HotkeyRecorderController, ClickTogglesRecordingAndKeysPassWhenNotRecording)
{
    HotkeyRecorderController controller(stored, QString(), true);
    // False says that the key was not taken. No recording has been started yet, so Super+K leaves
    // the stored hotkey and its text as they are.
    EXPECT_FALSE(controller.keyPressed(Qt::Key_K, Qt::MetaModifier));
    EXPECT_EQ(controller.keyText(), QString::fromUtf8("Strg+A"));
    EXPECT_FALSE(controller.isKeyTextMuted());

    controller.click();
    // The prompt of a recording is muted like the placeholder for no hotkey further down, while
    // the text of a stored hotkey is not.
    EXPECT_TRUE(controller.isKeyTextMuted());
    controller.keyPressed(Qt::Key_K, Qt::MetaModifier);
    // A second click ends the recording; the captured first step is dropped.
    controller.click();
    EXPECT_FALSE(controller.isRecording());
    EXPECT_FALSE(controller.recordedFirstStep());
    EXPECT_EQ(controller.hotkey(), stored);

    // Without a hotkey the shown text and the accessible value differ, "Kein Shortcut" against
    // "keins"; with one, both are "Strg+A".
    HotkeyRecorderController empty(std::nullopt, QString(), true);
    EXPECT_EQ(empty.keyText(), QString::fromUtf8("Kein Shortcut"));
    EXPECT_TRUE(empty.isKeyTextMuted());
    EXPECT_EQ(empty.accessibleValue(), QStringLiteral("keins"));
    EXPECT_EQ(controller.accessibleValue(), QString::fromUtf8("Strg+A"));
}

// Takes one controller through the messages in order of priority. Each expectation builds on the
// state left by the calls before it, so the blocks can't be reordered or moved apart.
TEST(HotkeyRecorderController, TheMessageIsConflictThenAccessWarningThenInstructions)
{
    // Two steps are needed here, as the warning concerns sequences only. The one-step controller
    // at the end has no access either and still shows no message.
    const CameraHotkey sequence({Step{40, cmd}, Step{18, 0}});
    const QString warning =
        QString::fromUtf8("Sequenz-Shortcuts brauchen eine X11-Sitzung, um im Hintergrund zu funktionieren (unter "
                          "Wayland nur, solange ein Nevrel-Fenster aktiv ist). Wähle beim Anmelden eine Xorg-Sitzung.");
    const QString firstInstructions =
        QString::fromUtf8("Erst eine Kombination wie Strg+K, dann eine Taste wie 1. Oder nur eine Kombination + "
                          "Enter. Esc = Abbrechen, Rücktaste = Löschen.");
    using Message = HotkeyRecorderController::Message;

    HotkeyRecorderController controller(sequence, QString(), false);
    EXPECT_TRUE(controller.needsAccessibilityWarning());
    EXPECT_EQ(controller.message(), Message::accessibilityWarning);
    EXPECT_EQ(controller.messageText(), warning);
    // Even while recording.
    controller.click();
    EXPECT_EQ(controller.messageText(), warning);
    controller.setConflictMessage(QStringLiteral("Schon bei Garten."));
    EXPECT_EQ(controller.message(), Message::conflict);
    EXPECT_EQ(controller.messageText(), QStringLiteral("Schon bei Garten."));

    // With access, or with a one-step hotkey, the recording instructions show.
    controller.setConflictMessage(QString());
    // Both causes have to be gone, the conflict as well as the missing access, because either one
    // would hide the instructions of the recording that is still running.
    controller.setAccessibilityAccess(true);
    EXPECT_EQ(controller.messageText(), firstInstructions);
    // The hint names the combination just pressed.
    controller.keyPressed(Qt::Key_G, Qt::MetaModifier);
    ASSERT_TRUE(controller.recordedFirstStep().has_value());
    const QString pressed = CameraHotkey::stepDisplayString(*controller.recordedFirstStep());
    // The expected message below is put together from this same string, so a wrong key name would
    // go unnoticed there. Checking the ending catches it.
    EXPECT_TRUE(pressed.endsWith(QStringLiteral("+G"))) << pressed.toStdString();
    EXPECT_EQ(controller.messageText(),
              QString::fromUtf8("Jetzt die zweite Taste drücken (die Zusatztasten können gedrückt bleiben). Enter = "
                                "nur ") +
                  pressed + QStringLiteral(". Esc = Abbrechen."));
    controller.keyPressed(Qt::Key_Escape, Qt::NoModifier);
    // Escape has dropped the captured step and ended the recording. With access given and the
    // conflict removed, nothing is left to show.
    EXPECT_EQ(controller.message(), Message::none);

    HotkeyRecorderController oneStep(CameraHotkey({Step{40, cmd}}), QString(), false);
    EXPECT_FALSE(oneStep.needsAccessibilityWarning());
    EXPECT_EQ(oneStep.message(), Message::none);
}

} // namespace
