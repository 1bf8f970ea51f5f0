// What keeps a popup open and what closes it while the user is busy with
// it: its "ausführen?" question and its file dialog (real Qt dialogs, real
// time), its menus and talk when another event closes the others, and the
// crop selection when events of its camera arrive. Meant to run under the
// address sanitizer as well.

#include "PopupStage.h"

#include "Media/Audio/WavFileWriter.h"
#include "Models/PcmBuffer.h"
#include "Platform/MemoryUserDefaults.h"
#include "Platform/UdpTalkbackConnection.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Popup/PopupCoordinator.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Sound/SoundResources.h"
#include "Services/Sound/SoundStore.h"
#include "Services/Talkback/TalkbackService.h"
#include "Support/FakeAudioInput.h"
#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/CropActionBarView.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Popup/PopupController.h"
#include "Views/Popup/PopupMuteMenuView.h"
#include "Views/Popup/PopupTalkControls.h"
#include "Views/Popup/SoundMenuRow.h"
#include "Views/Popup/SoundMenuView.h"

#include "AppCore/PopupLayoutMode.h"

#include "Support/CropParts.h"
#include "Support/PopupParts.h"
#include "Support/SettingsStoreHarness.h"
#include "Support/WhenModal.h"
#include "TestEventLoop.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares the visible text exactly and returns nullptr when no button carries it, so a caller has
// to check before clicking.
QAbstractButton* buttonTitled(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// The popup still exists, shows and is not on its way out.
bool stillOpen(const QPointer<PopupWindow>& popup)
{
    // The QPointer turns null once the window is deleted, so a popup that has gone counts as not
    // open instead of being dereferenced.
    if (const PopupWindow* window = popup.data())
        return window->isVisible() && !window->isClosing();
    return false;
}

// Answers false for a deleted popup too, so it can be asked at any time during a nested event
// loop.
bool stillHeldOpen(const QPointer<PopupWindow>& popup)
{
    if (const PopupWindow* window = popup.data())
        return window->isHeldOpen();
    return false;
}

// A click on a widget that has no click() of its own. sendEvent delivers both events before it
// returns, the press first, as a real mouse would.
void release(QWidget* widget)
{
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The button that caused the event is still the left one, while the buttons held after it are
    // none; in the press above both name the left button.
    QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}

// Two seconds of a quiet tone, written as a WAVE file.
void writeTone(const QString& path)
{
    // 2000 frames at 1000 frames a second make the two seconds.
    const qint64 frames = 2000;
    PcmBuffer buffer({1000, 1, PcmFormat::SampleFormat::int16, true}, frames);
    auto* samples = reinterpret_cast<qint16*>(buffer.plane(0).data());
    // The peak is 0.3 * 32767, about 9830, which stays well inside 16 bits. A step of 0.7 radians
    // per frame gives roughly 111 Hz: sample 0 is 0, sample 1 is 9830 * sin(0.7), about 6332.
    for (qint64 i = 0; i < frames; ++i)
        samples[i] = static_cast<qint16>(0.3 * 32767 * std::sin(0.7 * static_cast<double>(i)));
    // A failing ASSERT returns from this function only. The caller carries on with the failure
    // recorded, so the file may be missing afterwards.
    ASSERT_TRUE(WavFileWriter::write(buffer, path));
}

// Sets up the cameras and settings but no controller: each derived fixture first prepares its own
// services and then calls makeController().
class PopupLifetimeTest : public PopupStage {
protected:
    PopupLifetimeTest()
    {
        // Real time: the auto-close runs out on the wall clock.
        garden.protectCameraId = QStringLiteral("garten-cam");
        settings->setMappings({garden, door});
        // With this off, an event of another camera closes the popups that are open, apart from
        // those with a reason to stay.
        settings->setShowAllActiveCameras(false);
        settings->setPopupLayoutMode(PopupLayoutMode::full);
        // With 0 a popup gets no deadline. Tests that need one to expire set a short time
        // themselves.
        settings->setAutoCloseTimeout(0);
    }
    // Called from the derived constructors, once the services are complete, because they are moved
    // into the controller. The last callback answers true here, which keeps miniatures from
    // moving; the test that closes them mid-slide builds with false instead.
    void makeController(PopupWindow::Services services)
    {
        build([] { return false; }, [] { return Date::now(); }, {}, [](const WebhookMapping&) { return true; }, {},
              std::move(services), [] { return true; });
    }

    // Takes the current time on every call, from the same clock the controller is given, so an
    // event is fresh whenever a test sends it.
    TriggerEvent event(const WebhookMapping& mapping) const
    {
        return TriggerEvent(mapping.webhookId, std::nullopt, std::nullopt, Date::now(), mapping.id(),
                            {TriggerKind::person});
    }

    PopupWindow* open(const WebhookMapping& mapping) { return openFor(event(mapping)); }
};

// --- The question ---

class PopupQuestionTest : public PopupLifetimeTest {
protected:
    // Gives the garden camera one action that asks before it runs, and replaces the running of
    // actions by a recorder. A title in requests therefore proves that the question was answered
    // with yes.
    PopupQuestionTest()
    {
        CameraAction gate = PopupTestKit::action(QStringLiteral("Tor"));
        gate.confirmBeforeRun = true;
        garden.actions = {gate};
        // The garden mapping has gained its action since the base constructor handed the mappings
        // over, so they are set again.
        settings->setMappings({garden, door});
        PopupWindow::Services services = kit.services();
        services.triggerAction = [this](const CameraAction& action, QObject*, CameraActionRunner::Completion) {
            requests << action.title;
        };
        makeController(std::move(services));
    }

    // Titles of the actions that were let through, in order. The list is shared by the steps of a
    // test, so a loop over cases has to clear it.
    QStringList requests;
};

// The click on the action does not return until its question is gone. The handler given to
// whenModal() therefore has to be registered before it, runs inside the question's event loop and
// leaves its findings in locals, which are checked after the click.
TEST_F(PopupQuestionTest, TheAutoCloseWaitsForTheQuestionAndClosesThePopupAfterIt)
{
    struct Case {
        const char* name;
        QString answer;
        QStringList requests;
    };
    const Case cases[] = {
        {"cancelled", QStringLiteral("Abbrechen"), {}},
        {"run", QStringLiteral("Ausführen"), {QStringLiteral("Tor")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        // 0.5 s against the 1200 ms spent in the question: without the hold the popup would be
        // gone about 0.7 s before the answer.
        settings->setAutoCloseTimeout(0.5);
        PopupWindow* window = open(garden);
        ASSERT_NE(window, nullptr);
        // The popup is deleted during the test, so it is watched through a guarded pointer; the
        // raw one is good only until the question is answered.
        const QPointer<PopupWindow> popup(window);
        bool openWhileAsked = false;
        bool heldWhileAsked = false;
        QString question;
        whenModal<QMessageBox>([&](QMessageBox& box) {
            question = box.text();
            // Well past the auto-close time.
            TestEventLoop::spin(1200);
            openWhileAsked = stillOpen(popup) && controller->popupCount() == 1;
            heldWhileAsked = stillHeldOpen(popup);
            if (QAbstractButton* button = buttonTitled(box, c.answer))
                button->click();
        });
        PopupParts::actionPill(*window)->buttons().first().button->click();
        EXPECT_EQ(question, QStringLiteral("„Tor“ ausführen?"));
        EXPECT_TRUE(openWhileAsked) << "the popup stays while its question is open";
        EXPECT_TRUE(heldWhileAsked);
        EXPECT_EQ(requests, c.requests);
        // The deadline passed meanwhile: the popup closes once answered.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popup.isNull(); }));
        EXPECT_EQ(controller->popupCount(), 0);
    }
}

TEST_F(PopupQuestionTest, AnotherEventKeepsThePopupWithAnOpenQuestionAndClosingItTakesTheQuestionAlong)
{
    PopupWindow* window = open(garden);
    ASSERT_NE(window, nullptr);
    const QPointer<PopupWindow> popup(window);
    // Watches the box itself, to tell that it was destroyed and not merely hidden.
    QPointer<QMessageBox> asked;
    bool keptForOtherEvent = false;
    whenModal<QMessageBox>([&](QMessageBox& box) {
        asked = &box;
        // A door event closes the others, but not a popup with an open question.
        coordinator->show(event(door));
        // Two are the garden popup with its question and the new one for the door.
        TestEventLoop::waitUntil([&] { return controller->popupCount() == 2; });
        keptForOtherEvent = stillOpen(popup) && controller->popupCount() == 2;
        // Closing everything (the crop selection, quitting) closes it and
        // its question, and deletes it only once the question is gone.
        coordinator->dismiss(false);
    });
    PopupParts::actionPill(*window)->buttons().first().button->click();
    EXPECT_TRUE(keptForOtherEvent);
    // The question was closed from outside without a button being pressed, which has to count as a
    // no.
    EXPECT_TRUE(requests.isEmpty()) << "an unanswered question runs nothing";
    EXPECT_TRUE(asked.isNull());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popup.isNull() && controller->popupCount() == 0; }));
}

// Through the controller's real windows: two popups open, one expires, a
// door event replaces the others but keeps the one whose question is open,
// closing everything takes that one along, miniatures close while they
// slide in, by hand and at once, and the crop selection comes and goes. At
// each step the windows, the miniature column and the coordinator's list
// agree.
TEST_F(PopupQuestionTest, WindowsAndColumnFollowTheCoordinatorThroughOpenCloseReplaceAndExpire)
{
    // The fixture's constructor has already built a controller and moved its services away, so the
    // recorder is set up anew for this build.
    PopupWindow::Services services = kit.services();
    services.triggerAction = [this](const CameraAction& action, QObject*, CameraActionRunner::Completion) {
        requests << action.title;
    };
    // Moving miniatures, so they can be closed mid-slide.
    build([] { return false; }, [] { return Date::now(); }, {}, [](const WebhookMapping&) { return true; }, {},
          std::move(services), [] { return false; });
    // Lets the door popup open beside the garden one instead of replacing it.
    settings->setShowAllActiveCameras(true);

    PopupWindow* window = open(garden);
    ASSERT_NE(window, nullptr);
    const QPointer<PopupWindow> asking(window);
    ASSERT_NE(open(door), nullptr);
    EXPECT_TRUE(viewsAgree()) << "two opened";

    // A popup whose time runs out.
    settings->setAutoCloseTimeout(0.3);
    // The event reaches the door popup after the time was set to 0.3 s, while the garden popup was
    // opened under 0 and has no deadline. The count falls from 2 to 1, and the garden popup is the
    // one left for the question below.
    coordinator->show(event(door));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    EXPECT_TRUE(viewsAgree()) << "one expired";
    // Back to no deadline, so that none of the popups below goes by itself and hides what is being
    // tested.
    settings->setAutoCloseTimeout(0);

    settings->setShowAllActiveCameras(false);
    ::testing::AssertionResult whileAsked = ::testing::AssertionFailure() << "no question";
    ::testing::AssertionResult afterClosingAll = ::testing::AssertionFailure() << "no question";
    // Starts as false, like the two failing results above, so that a question which never appears
    // fails the checks instead of passing unnoticed.
    bool keptWhileAsked = false;
    whenModal<QMessageBox>([&](QMessageBox&) {
        coordinator->show(event(door));
        TestEventLoop::waitUntil([&] { return controller->popupCount() == 2; });
        keptWhileAsked = stillOpen(asking) && controller->popupCount() == 2;
        // The state in question exists only while the box is open, so the comparison is made here
        // and its result is kept for after the click.
        whileAsked = viewsAgree();
        // What the crop selection does: the asked popup goes with its question.
        coordinator->dismiss(false);
        afterClosingAll = viewsAgree();
    });
    PopupParts::actionPill(*window)->buttons().first().button->click();
    EXPECT_TRUE(keptWhileAsked);
    EXPECT_TRUE(whileAsked) << "replaced while its question is open";
    EXPECT_TRUE(afterClosingAll) << "closed while its question is open";
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return asking.isNull() && controller->popupCount() == 0; }));
    EXPECT_TRUE(viewsAgree()) << "question gone";

    // A miniature closed by hand while it slides in slides out and goes.
    settings->setPopupLayoutMode(PopupLayoutMode::miniature);
    coordinator->showManualPopup(garden, QStringLiteral("Hotkey"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    const QPointer<PopupWindow> sliding(controller->windows().first());
    // The miniature column is asked by id, which is read from the coordinator while the popup is
    // still on its list.
    const QUuid slidingId = coordinator->popups().front().id;
    // Closing before the slide has begun would test an ordinary close, so the start of the
    // movement is awaited first.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->miniatures().isSlidingIn(slidingId); }));
    EXPECT_TRUE(viewsAgree()) << "sliding in";
    sliding->closePopup();
    // Compared straight away, before the event loop runs again: the views have to agree already
    // while the window object still exists.
    EXPECT_TRUE(viewsAgree()) << "closed while sliding in";
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return sliding.isNull(); }));
    EXPECT_EQ(controller->popupCount(), 0);
    EXPECT_TRUE(viewsAgree()) << "slid out";

    // One closed at once while it slides in: by the switch to full popups.
    coordinator->showManualPopup(door, QStringLiteral("Hotkey"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    const QPointer<PopupWindow> cut(controller->windows().first());
    ASSERT_TRUE(controller->miniatures().isSlidingIn(coordinator->popups().front().id));
    settings->setPopupLayoutMode(PopupLayoutMode::full);
    // No waiting here, unlike for the miniature closed by hand: the switch has to empty the list
    // before it returns. Only the deletion of the window may come later.
    EXPECT_EQ(controller->popupCount(), 0);
    EXPECT_TRUE(viewsAgree()) << "closed at once while sliding in";
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return cut.isNull(); }));
    // Holds for the whole walk so far, since the one question asked was never answered.
    EXPECT_TRUE(requests.isEmpty());

    // The crop selection replaces every popup, outlasts a switch of the
    // layout, and goes with "Abbrechen" or when a new event closes the
    // others.
    ASSERT_NE(open(door), nullptr);
    coordinator->showCropSelection(garden);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->cropSelection() != nullptr; }));
    // The crop selection counts as a popup here but does not appear in windows(), so 1 means that
    // the door popup has gone.
    EXPECT_EQ(controller->popupCount(), 1);
    EXPECT_TRUE(viewsAgree()) << "crop selection opened";
    // There and back in one go: the same switch to full popups closed the miniature above, and
    // must leave the crop selection alone.
    settings->setPopupLayoutMode(PopupLayoutMode::miniature);
    settings->setPopupLayoutMode(PopupLayoutMode::full);
    EXPECT_TRUE(viewsAgree()) << "crop selection through a layout switch";
    const QPointer<CropSelectionWindow> cancelled(controller->cropSelection());
    CropParts::cancelButton(*cancelled)->click();
    EXPECT_EQ(controller->popupCount(), 0);
    EXPECT_TRUE(viewsAgree()) << "crop selection cancelled";
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return cancelled.isNull(); }));
    coordinator->showCropSelection(garden);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->cropSelection() != nullptr; }));
    const QPointer<CropSelectionWindow> replaced(controller->cropSelection());
    coordinator->show(event(door));
    // The crop selection is not part of windows(), so a size of 1 can only be the door popup that
    // replaced it.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->windows().size() == 1; }));
    EXPECT_EQ(controller->popupCount(), 1);
    EXPECT_EQ(controller->cropSelection(), nullptr);
    EXPECT_TRUE(viewsAgree()) << "crop selection replaced by an event";
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return replaced.isNull(); }));
}

// --- The file dialog of the announcement menu ---

class PopupFileDialogTest : public PopupLifetimeTest {
protected:
    // The order matters: the tone has to exist before a dialog can choose it, the talkback service
    // before the popup services that point to it, and the controller comes last because it takes
    // those services over.
    PopupFileDialogTest()
    {
        // Qt's own dialog, which the test can drive, also where the desktop
        // would offer its native one.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        // WAVE data under an mp3 name, because the dialog's filter offers only files with that
        // ending.
        writeTone(folder.filePath(QStringLiteral("Klingel.mp3")));
        TalkbackSources sources;
        sources.mappingForEntry = [this](const QUuid& id) { return settings->mappingForEntry(id); };
        sources.isConsoleConfigured = [] { return true; };
        sources.cameras = [] { return QList<ProtectCamera>(); };
        // The console never answers: an announcement that starts stays in
        // preparation.
        sources.requestSession = [](const QString&, QObject*, TalkbackSources::SessionCallback) { return true; };
        sources.soundSettings = [this] { return sounds.settings(); };
        sources.announcement = [this](const QUuid& id) { return sounds.settings().announcement(id); };
        sources.audioPath = [this](const Announcement& a) { return sounds.audioPath(a); };
        sources.recordLoudness = [](std::optional<float>, const QUuid&, const std::optional<QString>&) {};
        talkback = std::make_unique<TalkbackService>(sources, kit.router, microphone,
                                                     [] { return new UdpTalkbackConnection(); });
        // Counts only changes that leave an activity behind, so the end of a sound adds nothing
        // and 0 means that none was started.
        QObject::connect(talkback.get(), &TalkbackService::activityChanged, [this] {
            if (talkback->activity())
                ++activities;
        });

        PopupWindow::Services services = kit.services();
        // Plain pointers: the talk controls use the service and the store without owning them, so
        // both have to outlive every popup. The destructor sees to that.
        TalkbackService* service = talkback.get();
        SoundStore* library = &sounds;
        services.makeTalkControls = [service, library](const PopupTalkContent& content) {
            PopupTalkControls::Library parts;
            parts.announcements = [library] { return library->settings().announcements; };
            // The static call runs its own event loop until the dialog is closed, and in that time
            // the popup may go. An empty path means cancelled and becomes nullopt.
            parts.chooseMP3 = [] {
                const QString path = QFileDialog::getOpenFileName(nullptr, QStringLiteral("MP3 hinzufügen"), QString(),
                                                                  QStringLiteral("MP3 (*.mp3)"));
                return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
            };
            parts.addFile = [library](const QString& path) { return library->addFile(path); };
            return std::unique_ptr<PopupTalkSlot>(std::make_unique<PopupTalkControls>(content, *service, parts));
        };
        makeController(std::move(services));
    }
    // The controller belongs to the base class and would otherwise be destroyed after the members
    // here, with popups still pointing to the talkback service and the sounds. The attribute is
    // valid for the whole process, so it is reset for the tests that follow.
    ~PopupFileDialogTest() override
    {
        controller.reset();
        talkback.reset();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
    }

    // Opens the announcement menu and picks "MP3 hinzufügen …".
    static void addMP3(PopupWindow& popup)
    {
        CircleIconButton* announce = PopupParts::announcementButton(popup);
        SoundMenuView* menu = PopupParts::announcementMenu(popup);
        ASSERT_TRUE(announce != nullptr && menu != nullptr) << "no talk controls";
        announce->click();
        ASSERT_FALSE(menu->isHidden());
        // The entry for adding a file is the last row, below the announcements, however many of
        // those have been imported.
        release(menu->rows().last());
    }

    // Members are built from top to bottom, and the order is needed: sounds uses defaults and the
    // folder, and microphone uses input.
    QTemporaryDir folder;
    MemoryUserDefaults defaults;
    SoundStore sounds{defaults, folder.filePath(QStringLiteral("sounds")), SoundResources(folder.path()), std::nullopt,
                      [](const QString&) {}};
    FakeAudioInput input;
    MicrophoneCapture microphone{input, [](const QString&) {}};
    std::unique_ptr<TalkbackService> talkback;
    int activities = 0;
};

// In all three cases the file has to be imported, even when the popup has gone in the meantime.
// Only the sound depends on the popup still being open.
TEST_F(PopupFileDialogTest, TheChosenFileIsImportedAndPlaysOnlyWhileThePopupIsOpen)
{
    struct Case {
        const char* name;
        double autoClose;
        // What happens to the popup while the dialog is open.
        std::function<void()> meanwhile;
        bool plays;
    };
    const Case cases[] = {
        {"left open", 0, [] {}, true},
        {"auto-close runs out", 0.5, [] { TestEventLoop::spin(1200); }, false},
        {"closed by the controller", 0,
         [this] {
             coordinator->dismiss(false);
             TestEventLoop::spin(100);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setAutoCloseTimeout(c.autoClose);
        activities = 0;
        // The cases share one store, so each looks for growth by one instead of a fixed number.
        const qsizetype before = sounds.settings().announcements.size();
        PopupWindow* window = open(garden);
        ASSERT_NE(window, nullptr);
        const QPointer<PopupWindow> popup(window);
        ASSERT_NE(PopupParts::announcementButton(*window), nullptr) << "no talk controls";
        bool heldWhileOpen = false;
        bool dialogShown = false;
        whenModal<QFileDialog>([&](QFileDialog& dialog) {
            dialogShown = true;
            heldWhileOpen = stillHeldOpen(popup);
            c.meanwhile();
            // Typed into the name field, as a user may; the dialog's own
            // button accepts through QDialog.
            const QString chosen = folder.filePath(QStringLiteral("Klingel.mp3"));
            dialog.selectFile(chosen);
            if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(chosen);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog&>(dialog).accept();
            // Never left hanging: the test then fails on the missing import.
            if (dialog.isVisible())
                dialog.reject();
        });
        addMP3(*window);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return dialogShown; }));
        EXPECT_TRUE(heldWhileOpen);
        ASSERT_TRUE(
            TestEventLoop::waitUntil([&] { return sounds.settings().announcements.size() == before + 1; }, 30000))
            << "the file is imported";
        if (c.plays) {
            ASSERT_TRUE(TestEventLoop::waitUntil([&] { return activities > 0; })) << "the sound plays";
        } else {
            // That nothing happens cannot be waited for, so a sound gets 200 ms after the import
            // in which it could wrongly start.
            TestEventLoop::spin(200);
            EXPECT_EQ(activities, 0) << "no sound for a popup that has gone";
        }
        if (c.plays) {
            ASSERT_TRUE(talkback->activity());
            // The activity is still there to be looked at because the console never answers and
            // the announcement stays in preparation.
            EXPECT_EQ(talkback->activity()->entryId, garden.id());
            ASSERT_TRUE(popup);
            coordinator->dismiss(false);
        }
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popup.isNull() && controller->popupCount() == 0; }));
    }
}

// --- Closing the others, and the crop selection ---

class PopupOthersTest : public PopupLifetimeTest {
protected:
    PopupOthersTest() { makeController(kit.services()); }
};

// All three states hold the popup open, which is asserted before the event arrives. Holding alone
// does not protect it from being replaced: of these three only talk does.
TEST_F(PopupOthersTest, ANewEventKeepsOnlyATalkingPopupAndClosesOneWithAnOpenMenu)
{
    struct Case {
        const char* name;
        std::function<void(PopupWindow&, FakeTalkSlot&)> arrange;
        bool stays;
    };
    const Case cases[] = {
        {"mute menu open", [](PopupWindow& popup, FakeTalkSlot&) { PopupParts::muteButton(popup)->click(); }, false},
        {"announcement menu open", [](PopupWindow&, FakeTalkSlot& talk) { talk.menuVisible = true; }, false},
        {"talking", [](PopupWindow&, FakeTalkSlot& talk) { talk.active = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind, at least the door popup, which would spoil the
        // count.
        coordinator->dismiss(false);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 0; }));
        PopupWindow* window = open(garden);
        ASSERT_TRUE(window != nullptr && kit.talk != nullptr);
        const QPointer<PopupWindow> popup(window);
        c.arrange(*window, *kit.talk);
        ASSERT_TRUE(window->isHeldOpen());
        coordinator->show(event(door));
        // The count cannot tell when the event has taken effect, since it is 1 before and again 1
        // after a replacement. The newest window is compared instead; the old pointer is only
        // compared and not followed, as its window may be deleted by then.
        ASSERT_TRUE(TestEventLoop::waitUntil(
            [&] { return !controller->windows().isEmpty() && controller->windows().last() != window; }));
        EXPECT_EQ(controller->popupCount(), c.stays ? 2 : 1);
        EXPECT_EQ(stillOpen(popup), c.stays);
    }
}

// Both ways to open a popup are tried for the camera that is being cropped, an event and a hotkey.
// Neither may add a window or give the selection a deadline.
TEST_F(PopupOthersTest, EventsOfTheCropSelectionsCameraNeitherArmAnAutoCloseNorOpenASecondPopup)
{
    settings->setAutoCloseTimeout(0.3);
    coordinator->showCropSelection(garden);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    CropSelectionWindow* crop = controller->cropSelection();
    ASSERT_NE(crop, nullptr);
    const QPointer<CropSelectionWindow> alive(crop);

    coordinator->show(event(garden));
    coordinator->showManualPopup(garden, QStringLiteral("Hotkey"));
    // Longer than the auto-close time a popup would have got.
    TestEventLoop::spin(800);
    EXPECT_EQ(controller->popupCount(), 1);
    EXPECT_TRUE(controller->windows().isEmpty()) << "a second popup of the camera opened";
    // Fatal, because the raw pointer is followed in the next checks.
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(crop->isClosing()) << "the selection closed by itself";
    EXPECT_TRUE(crop->isVisible());
}

} // namespace
