/*
 * Tests the recorder as a widget: events are sent to its key field and button, and the effects are
 * read from its controller, its message label and its signal. Covered is what depends on the
 * surrounding window, such as focus movement, shortcuts, hiding and showing, and the dialog with
 * the session hints. Each test makes sure of an application first, since Qt widgets can't be
 * created without one. The callback given to the recorder stands in for the access check, so a
 * test decides its answer.
 */
#include "Views/Settings/HotkeyRecorder.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Step = CameraHotkey::HotkeyStep;

// A key press and release sent to the widget as the window system would.
void type(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Sent straight to the widget, which leaves out the shortcut handling. The shortcut test below
    // therefore uses QTest::keyClick instead.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(&widget, &release);
}

TEST(HotkeyRecorderWidget, WhileRecordingTheFieldSwallowsEveryKeyAndWritesTheResult)
{
    ScreenGrab::ensureApplication();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Created without a parent: addWidget hands both widgets to the window, which deletes them at
    // the end of the test.
    auto* recorder = new HotkeyRecorder(std::nullopt, QString(), [] { return true; });
    auto* other = new QLineEdit;
    layout->addWidget(recorder);
    layout->addWidget(other);
    window.show();
    QSignalSpy written(recorder, &HotkeyRecorder::hotkeyRecorded);

    HotkeyKeyField& field = recorder->keyField();
    field.click();
    field.setFocus();
    ASSERT_TRUE(recorder->controller().isRecording());
    // Asks whether the label would be seen whenever the window is, so the check does not depend on
    // the window already being on screen.
    EXPECT_TRUE(recorder->messageLabel().isVisibleTo(&window));

    // Tab would move the focus to the line edit; it is swallowed instead.
    type(field, Qt::Key_Tab);
    type(field, Qt::Key_K, Qt::MetaModifier);
    EXPECT_EQ(recorder->controller().keyText(), QString::fromUtf8("Super+K, …"));
    type(field, Qt::Key_2, Qt::MetaModifier);

    // Must hold before at(0) is read. The stored second step is code 19 without a modifier,
    // although Super was held with the 2.
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.at(0).at(0).value<std::optional<CameraHotkey>>(),
              CameraHotkey({Step{40, CameraHotkey::commandMask}, Step{19, 0}}));
    EXPECT_TRUE(other->text().isEmpty());
    EXPECT_FALSE(recorder->controller().isRecording());
    EXPECT_FALSE(recorder->messageLabel().isVisibleTo(&window));
}

TEST(HotkeyRecorderWidget, NoShortcutOfTheWindowFiresWhileRecording)
{
    ScreenGrab::ensureApplication();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* recorder = new HotkeyRecorder(std::nullopt, QString(), [] { return true; });
    layout->addWidget(recorder);
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    window.show();
    window.activateWindow();
    // A QShortcut with the default context fires only in the active window, so without activation
    // the counts below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    HotkeyKeyField& field = recorder->keyField();
    field.setFocus();

    QTest::keyClick(&field, Qt::Key_W, Qt::ControlModifier);
    // Shows first that the set-up works. Otherwise the unchanged count during the recording could
    // also come from a shortcut that never fires.
    ASSERT_EQ(fired, 1) << "the shortcut works while not recording";

    field.click();
    QTest::keyClick(&field, Qt::Key_W, Qt::ControlModifier);
    // Still the 1 from before: the same Ctrl+W has now become the first step of the recording.
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(recorder->controller().keyText(), QString::fromUtf8("Strg+W, …"));
}

TEST(HotkeyRecorderWidget, LeavingTheScreenEndsARecordingWithoutWriting)
{
    ScreenGrab::ensureApplication();
    HotkeyRecorder recorder(CameraHotkey({Step{0, CameraHotkey::controlMask}}), QString(), [] { return true; });
    recorder.show();
    QSignalSpy written(&recorder, &HotkeyRecorder::hotkeyRecorded);
    recorder.controller().click();
    // Captures Strg+K as a first step, so that hiding the recorder has something to drop.
    type(recorder.keyField(), Qt::Key_K, Qt::ControlModifier);
    recorder.hide();
    EXPECT_FALSE(recorder.controller().isRecording());
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(recorder.controller().keyText(), QString::fromUtf8("Strg+A"));
}

TEST(HotkeyRecorderWidget, TheAccessCheckRunsEachTimeTheRowComesOnScreen)
{
    ScreenGrab::ensureApplication();
    bool access = false;
    int checks = 0;
    // Captures by reference, so a later change of access is seen by the next check. Both variables
    // have to be declared before the recorder, so that they outlive it.
    HotkeyRecorder recorder(CameraHotkey({Step{40, CameraHotkey::commandMask}, Step{18, 0}}), QString(), [&] {
        ++checks;
        return access;
    });
    recorder.show();
    // Found by type alone. A second push button inside the recorder would make this lookup
    // ambiguous.
    auto* button = recorder.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("Hinweise zur X11-Sitzung"));
    EXPECT_TRUE(button->isVisibleTo(&recorder));
    // What a click on it shows: TheSessionHintsButtonExplainsHowToChooseAnXorgSession.

    access = true;
    // The changed answer takes effect when the check runs again, which showing the recorder brings
    // about.
    recorder.hide();
    recorder.show();
    // One check for each show() is the minimum; additional ones are allowed.
    EXPECT_GE(checks, 2);
    EXPECT_FALSE(button->isVisibleTo(&recorder));
}

TEST(HotkeyRecorderWidget, TheSessionHintsButtonExplainsHowToChooseAnXorgSession)
{
    ScreenGrab::ensureApplication();
    HotkeyRecorder recorder(CameraHotkey({Step{40, CameraHotkey::commandMask}, Step{18, 0}}), QString(),
                            [] { return false; });
    recorder.show();
    auto* button = recorder.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisibleTo(&recorder));

    // Reads the box that opens and closes it with its OK button.
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
    };
    std::optional<Seen> seen;
    QTimer watcher;
    watcher.setInterval(10);
    // The timer has to run before the button is clicked: a dialog with its own event loop would
    // keep mouseClick from returning until something closes it.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Once a box has been read, later ticks do nothing, so seen keeps its contents and OK is
        // clicked once.
        if (box == nullptr || seen) {
            return;
        }
        // Copied before the click on OK, since the box may no longer exist after it.
        seen = Seen{box->icon(), box->windowTitle(), box->text(), box->textFormat()};
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    watcher.start();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return seen.has_value(); })) << "no hint opened";
    EXPECT_EQ(seen->icon, QMessageBox::Information);
    EXPECT_EQ(seen->title, QString::fromUtf8("Hinweise zur X11-Sitzung"));
    EXPECT_EQ(seen->format, Qt::PlainText);
    // What the session is needed for, and how to choose it at login.
    for (const char* part : {"Wayland", "Hintergrund", "Anmeldebildschirm", "Zahnrad", "„GNOME auf Xorg“"}) {
        EXPECT_TRUE(seen->text.contains(QString::fromUtf8(part))) << part << "\n" << seen->text.toStdString();
    }
    // Waits for the dialog to close, so that no modal window is left over for the next test.
    EXPECT_TRUE(TestEventLoop::waitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
        << "the hint stayed open";
}

} // namespace
