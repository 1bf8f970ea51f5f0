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
#include "Support/PopupParts.h"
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

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// What only a hang exceeds, on a machine as loaded as it may be.
constexpr int menuHangMs = 60000;

// Where a window stands as the X server has it, in screen coordinates:
// the window itself, or its outermost frame (the window manager's, or the
// window itself when none framed it). Qt's frameGeometry() is no help here:
// it keeps the frame margins it read while the window manager was still
// building the frame (a frame of 1x1 pixels gives margins of minus the
// window's size) until the window moves again, which may be never.
struct MenuPlacement {
    QRect window;
    QRect frame;
    // The window manager (if any) has framed the window and sized its frame.
    bool framed() const { return !window.isEmpty() && frame.contains(window); }
};

MenuPlacement menuPlacement(const QWidget& widget)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr)
        return {};
    xcb_connection_t* connection = x11->connection();
    const auto window = xcb_window_t(widget.internalWinId());
    xcb_window_t outer = window;
    xcb_window_t root = XCB_WINDOW_NONE;
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, outer), nullptr);
        if (tree == nullptr)
            return {};
        root = tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            break;
        outer = parent;
    }
    const auto onScreen = [&](xcb_window_t w) -> QRect {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, w), nullptr);
        xcb_translate_coordinates_reply_t* origin =
            xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, w, root, 0, 0), nullptr);
        QRect rect;
        if (geometry != nullptr && origin != nullptr) {
            const int border = geometry->border_width;
            rect = QRect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                         geometry->height + 2 * border);
        }
        std::free(geometry);
        std::free(origin);
        return rect;
    };
    return {onScreen(window), onScreen(outer)};
}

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
    if (!TestEventLoop::waitUntil([&] { return popups.popupCount() == 1 && popups.windows().first()->isVisible(); },
                                  menuHangMs))
        return nullptr;
    PopupWindow* popup = popups.windows().first();
    (void)QTest::qWaitForWindowExposed(popup, menuHangMs);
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
        RunningShell::click(*PopupParts::muteButton(*popup));
        PopupMuteMenuView* menu = PopupParts::muteMenu(*popup);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return menu->isVisible(); }, menuHangMs));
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
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return menuPlacement(*popup).framed(); }, menuHangMs));
        const QRect popupFrame = menuPlacement(*popup).frame;
        ASSERT_FALSE(popupFrame.contains(screen.center())) << "the popup stands at the screen's edge";

        QRect boxFrame;
        bool exposed = false;
        QImage shot;
        whenModal<QMessageBox>([&](QMessageBox& box) {
            exposed = QTest::qWaitForWindowExposed(&box, menuHangMs);
            // Where the window manager (if any) has put it, frame included:
            // a window manager frames the box with a title bar.
            TestEventLoop::waitUntil(
                [&] {
                    const MenuPlacement placement = menuPlacement(box);
                    return placement.framed() && (!withWindowManager() || placement.frame != placement.window);
                },
                menuHangMs);
            boxFrame = menuPlacement(box).frame;
            if (round == 0)
                shot = menuScreenShot();
            if (QAbstractButton* cancel = RunningShell::button(box, QStringLiteral("Abbrechen")))
                RunningShell::click(*cancel);
            else
                box.reject();
        });
        CircleIconButton* gate = PopupParts::actionPill(*popup)->buttons().first().button;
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
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return running.shell().popups()->popupCount() == 0; }, menuHangMs));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PopupQuestionScreens, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });
