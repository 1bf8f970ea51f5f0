// The popup's mute menu and the question of a button of the running
// application on a private X server, with and without a window manager: the
// menu shows the whole heading of its camera, and the question box opens
// over its popup.
#include "RunningShell.h"

#include "Models/CameraAction.h"
#include "Models/TriggerEvent.h"
#include "Models/WebhookMapping.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/PaddedLabel.h"
#include "Views/Popup/PopupController.h"
#include "Views/Popup/PopupMuteMenuView.h"
#include "Views/Popup/PopupWindow.h"

#include "AppCore/PopupLayoutMode.h"

#include "ScreenGrab.h"
#include "ScreenWindowManager.h"
#include "Support/WhenModal.h"
#include "TestEventLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

CameraAction menuGateButton()
{
    CameraAction action;
    action.title = QStringLiteral("Tor");
    action.url = QStringLiteral("http://127.0.0.1:9/tor");
    action.icon = ActionIcon::door;
    action.confirmBeforeRun = true;
    return action;
}

std::function<void(SettingsStore&)> menuOneCamera(const QString& label)
{
    return [label](SettingsStore& settings) {
        WebhookMapping mapping;
        mapping.label = label;
        mapping.webhookId = QStringLiteral("kamera");
        mapping.triggers = {TriggerKind::person};
        // Any stream address opens a popup; it need not answer.
        mapping.rtspsURL = QStringLiteral("rtsps://127.0.0.1:9/kamera");
        mapping.actions = {menuGateButton()};
        settings.setMappings({mapping});
        settings.setPopupLayoutMode(PopupLayoutMode::full);
        settings.setAutoCloseTimeout(0);
    };
}

// The camera's popup, opened as the console's event stream does.
PopupWindow* menuOpenPopup(RunningShell& running)
{
    const WebhookMapping mapping = running.settings().mappings().first();
    emit running.context().triggered(
        TriggerEvent(mapping.webhookId, std::nullopt, std::nullopt, Date::now(), mapping.id(), {TriggerKind::person}));
    PopupController& popups = *running.shell().popups();
    if (!TestEventLoop::waitUntil([&] { return popups.popupCount() == 1 && popups.windows().first()->isVisible(); }))
        return nullptr;
    PopupWindow* popup = popups.windows().first();
    (void)QTest::qWaitForWindowExposed(popup, 5000);
    return popup;
}

QImage menuScreenShot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

} // namespace

TEST(PopupMenusScreens, TheMuteMenuShowsTheWholeHeadingOfItsCamera)
{
    ScreenGrab::ensureApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    struct Case {
        const char* name;
        QString camera;
        const char* shot;
    };
    const Case cases[] = {
        {"a usual name", QStringLiteral("Wohnzimmer"), "popup-mute-menu-heading"},
        {"a name longer than the widest menu", QStringLiteral("Garage und Einfahrt hinten links"),
         "popup-mute-menu-heading-wrapped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningShell running(menuOneCamera(c.camera));
        PopupWindow* popup = menuOpenPopup(running);
        ASSERT_NE(popup, nullptr);
        RunningShell::click(*popup->muteButton());
        PopupMuteMenuView* menu = popup->muteMenu();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return menu->isVisible(); }));
        const QString heading = c.camera + QStringLiteral(" stummschalten");
        EXPECT_EQ(menu->headerText(), heading);
        const QImage shot = ScreenGrab::grab(*popup);
        ScreenGrab::save(shot, QString::fromLatin1(c.shot));

        QLabel* label = nullptr;
        for (QLabel* candidate : menu->findChildren<QLabel*>()) {
            if (candidate->text() == heading)
                label = candidate;
        }
        ASSERT_NE(label, nullptr);
        const int textWidth = QFontMetrics(label->font()).horizontalAdvance(heading);
        if (label->wordWrap()) {
            // Every line of the wrapped heading has its room.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_GT(label->height(), QFontMetrics(label->font()).height() * 3 / 2);
        } else {
            EXPECT_GE(label->width(), textWidth) << "the heading is cut";
        }
        // The card lies inside its popup.
        const QRect card = QRect(menu->mapTo(popup, QPoint(0, 0)), menu->size())
                               .adjusted(PopupMuteMenuView::shadowMargin, PopupMuteMenuView::shadowMargin,
                                         -PopupMuteMenuView::shadowMargin, -PopupMuteMenuView::shadowMargin);
        EXPECT_TRUE(popup->rect().contains(card));
        // Ink where the heading ends, inside the card: its last letters, or
        // the start of its second line.
        const QRect text(label->mapTo(popup, QPoint(0, 0)), label->size());
        const int lineHeight = QFontMetrics(label->font()).height();
        const QRect end = label->wordWrap() ? QRect(text.left(), text.bottom() + 1 - lineHeight, 30, lineHeight)
                                            : QRect(text.left() + textWidth - 14, text.top(), 14, text.height());
        ASSERT_TRUE(card.contains(end));
        const qreal scale = popup->devicePixelRatio();
        const QRect endInShot(end.topLeft() * scale, end.size() * scale);
        EXPECT_GT(ScreenGrab::distinctColours(shot, endInShot), 3) << "no letters at the heading's end";
        popup->closePopup();
    }
}

class PopupQuestionScreens : public ::testing::TestWithParam<bool> {
protected:
    bool withWindowManager() const { return GetParam(); }
};

TEST_P(PopupQuestionScreens, TheQuestionOfAButtonOpensOverItsPopup)
{
    ScreenGrab::ensureApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    ScreenWindowManager manager;
    if (withWindowManager()) {
        ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
    }
    RunningShell running(menuOneCamera(QStringLiteral("Haustür")));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Several times: the window made ahead for the first popup, and new ones.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        PopupWindow* popup = menuOpenPopup(running);
        ASSERT_NE(popup, nullptr);
        // Where the popup stands once the window system has it in place.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popup->frameGeometry().width() > 100; }));
        const QRect popupFrame = popup->frameGeometry();
        ASSERT_FALSE(popupFrame.contains(screen.center())) << "the popup stands at the screen's edge";

        QRect boxFrame;
        bool exposed = false;
        QImage shot;
        whenModal<QMessageBox>([&](QMessageBox& box) {
            exposed = QTest::qWaitForWindowExposed(&box, 5000);
            // Where the window manager (if any) has put it, frame included.
            if (withWindowManager())
                TestEventLoop::waitUntil([&] { return box.frameGeometry() != box.geometry(); }, 5000);
            TestEventLoop::spin(100);
            boxFrame = box.frameGeometry();
            if (round == 0)
                shot = menuScreenShot();
            if (QAbstractButton* cancel = RunningShell::button(box, QStringLiteral("Abbrechen")))
                RunningShell::click(*cancel);
            else
                box.reject();
        });
        CircleIconButton* gate = popup->actionPill()->buttons().first().button;
        RunningShell::click(*gate);
        ASSERT_TRUE(exposed);
        if (!shot.isNull())
            ScreenGrab::save(shot, withWindowManager() ? QStringLiteral("popup-question-openbox")
                                                       : QStringLiteral("popup-question-no-window-manager"));
        EXPECT_TRUE(screen.contains(boxFrame)) << "the box leaves the screen";
        // Over the popup: the box's middle lies on the popup, not a screen
        // away from it.
        EXPECT_TRUE(popupFrame.contains(boxFrame.center()))
            << "box at " << boxFrame.x() << "," << boxFrame.y() << " " << boxFrame.width() << "x" << boxFrame.height()
            << ", popup at " << popupFrame.x() << "," << popupFrame.y() << " " << popupFrame.width() << "x"
            << popupFrame.height();
        popup->closePopup();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return running.shell().popups()->popupCount() == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PopupQuestionScreens, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });
