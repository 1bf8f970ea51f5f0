// A camera's crop selection in the running application on a private X
// server, with and without a window manager: opened from the camera's page
// of the settings window, drawn and answered with the pointer as a mouse
// does it (XTest), over the camera's live picture.
#include "RunningShell.h"

#include "Models/WebhookMapping.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/KitButton.h"
#include "Views/Popup/CropActionBarView.h"
#include "Views/Popup/CropSelectionView.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Settings/Cameras/CameraAdvancedSection.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"

#include "AppCore/PopupLayoutMode.h"

#include "PointerScreens.h"
#include "RtspTestSource.h"
#include "ScreenGrab.h"
#include "Support/CropParts.h"
#include "TestEventLoop.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The crop selection window on screen, none while none shows.
CropSelectionWindow* shownCropWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<CropSelectionWindow*>(widget); window != nullptr && window->isVisible())
            return window;
    }
    return nullptr;
}

// Closed, or gone altogether.
bool closed(const QPointer<CropSelectionWindow>& window)
{
    const CropSelectionWindow* shown = window.data();
    return shown == nullptr || !shown->isVisible();
}

QImage screenShot(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The brightest channel value in `area` of a picture. Under the crop
// editor's dimming (black at 45 %) no channel gets above 55 % of 255.
int brightest(const QImage& image, const QRect& area)
{
    int brightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            brightest = std::max({brightest, colour.red(), colour.green(), colour.blue()});
        }
    }
    return brightest;
}
constexpr int dimmedAtMost = 145;

// The share of vivid pixels in a picture: the camera's colour bars have
// many, a loading or black picture none.
double vividShare(const QImage& image)
{
    int vivid = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            const int high = std::max({colour.red(), colour.green(), colour.blue()});
            const int low = std::min({colour.red(), colour.green(), colour.blue()});
            vivid += high - low > 80 ? 1 : 0;
        }
    }
    return image.isNull() ? 0 : double(vivid) / (image.width() * image.height());
}

class CropSelectionScreens : public PointerScreens {
protected:
    void SetUp() override
    {
        PointerScreens::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(RtspTestSource::isAvailable()) << "the loopback RTSP source was not built";
        QString error;
        ASSERT_TRUE(source.start({}, &error)) << error.toStdString();
        const QString stream = source.url(QStringLiteral("/h264"));
        running = std::make_unique<RunningShell>([stream](SettingsStore& settings) {
            WebhookMapping garden;
            garden.label = QStringLiteral("Garten");
            garden.webhookId = QStringLiteral("garten");
            garden.triggers = {TriggerKind::person};
            garden.rtspsURL = stream;
            settings.setMappings({garden});
            settings.setPopupLayoutMode(PopupLayoutMode::full);
        });
        page = running->openCamerasTab();
        ASSERT_NE(page, nullptr) << "no camera page";
        QWidget* settingsWindow = page->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow, 5000));
        // Where the window manager has put the settings window, in its frame.
        if (underWindowManager()) {
            ASSERT_TRUE(TestEventLoop::waitUntil(
                [&] { return settingsWindow->frameGeometry() != settingsWindow->geometry(); }));
        }
        ASSERT_TRUE(clickOn(*page->parts().advancedButton)) << "\"Erweitert\" is out of reach";
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return page->advanced() != nullptr; }))
            << "\"Erweitert\" did not open";
        // The page brings "Erweitert" up once the section is laid out; the
        // rest of the section comes up with the wheel over its scroll bar.
        QScrollBar* bar = page->verticalScrollBar();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] {
            if (!cropButton().isVisible() || page->advanced()->height() == 0)
                return false;
            if (bar->maximum() == 0)
                return inReach(cropButton());
            const int top = page->parts().advancedButton->mapTo(page->widget(), QPoint(0, 0)).y() - 16;
            return bar->value() == std::clamp(top, bar->minimum(), bar->maximum());
        })) << "the page did not bring \"Erweitert\" up";
        for (int turn = 0; turn < 30; ++turn) {
            ASSERT_TRUE(TestEventLoop::waitUntil([&] { return inReach(cropButton()) || bar->isVisible(); }))
                << "the crop button is out of reach and the page does not scroll";
            if (inReach(cropButton()))
                break;
            ASSERT_TRUE(moveTo(onScreen(*bar, bar->rect().center())));
            const int before = bar->value();
            input.scroll(1);
            TestEventLoop::waitUntil([&] { return bar->value() != before; }, 2000);
        }
    }

    KitButton& cropButton() { return *page->advanced()->parts().cropButton; }

    // "Ausschnitt setzen …" on the camera's page: the selection window,
    // once it shows the live picture.
    CropSelectionWindow* openSelection()
    {
        EXPECT_EQ(cropButton().text(), QStringLiteral("Ausschnitt setzen …"));
        if (!clickOn(cropButton())) {
            ADD_FAILURE() << "\"Ausschnitt setzen …\" is out of reach";
            return nullptr;
        }
        CropSelectionWindow* window = nullptr;
        if (!TestEventLoop::waitUntil([&] { return (window = shownCropWindow()) != nullptr; })) {
            ADD_FAILURE() << "no crop selection came";
            return nullptr;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
        // The moving colour bars of the camera, behind the editor.
        const bool live = TestEventLoop::waitUntil(
            [&] { return vividShare(screenShot(window->geometry().adjusted(20, 40, -20, -20))) > 0.3; }, 20000);
        EXPECT_TRUE(live) << "the crop selection shows no live picture";
        return window;
    }

    // Presses at `from`, moves down and right to `to` in steps and lets go
    // there once the selection has reached the pointer, as a person does.
    void drag(CropSelectionWindow& window, QPoint from, QPoint to)
    {
        ASSERT_TRUE(moveTo(from));
        input.press();
        constexpr int steps = 12;
        for (int step = 1; step <= steps; ++step) {
            const QPoint at = from + (to - from) * step / steps;
            input.moveTo(at.x(), at.y());
            TestEventLoop::spin(15);
        }
        const QPointF end(to - window.geometry().topLeft());
        const bool reached = TestEventLoop::waitUntil([&] {
            const QPointF corner = CropParts::editor(window)->cropRect().bottomRight();
            return std::abs(corner.x() - end.x()) <= 1 && std::abs(corner.y() - end.y()) <= 1;
        });
        input.release();
        ASSERT_TRUE(reached) << "the drag drew no selection";
    }

    RtspTestSource source;
    std::unique_ptr<RunningShell> running;
    CameraDetailPage* page = nullptr;
};

} // namespace

TEST_P(CropSelectionScreens, ADragDrawsTheSelectionOverTheLivePictureAndSpeichernStoresIt)
{
    CropSelectionWindow* window = openSelection();
    ASSERT_NE(window, nullptr);
    const QPointer<CropSelectionWindow> alive(window);
    FirstMouseButton* save = CropParts::saveButton(*window);
    EXPECT_FALSE(save->isEnabled()) << "\"Speichern\" without a selection";
    const QRect frame = window->geometry();
    // A band across the picture above the selection to come (below the
    // bar, inside the window's ring): the moving bars bring bright colours
    // into it.
    const QRect band(2, frame.height() / 10, frame.width() - 4, frame.height() * 15 / 100);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return brightest(screenShot(frame), band) > dimmedAtMost + 40; }))
        << "no bright bars in the picture";

    const QPoint from = frame.topLeft() + QPoint(frame.width() / 4, frame.height() * 3 / 10);
    const QPoint to = frame.topLeft() + QPoint(frame.width() * 3 / 4, frame.height() * 8 / 10);
    drag(*window, from, to);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return save->isEnabled(); }))
        << "the drag drew no selection: \"Speichern\" stays off";
    const QRectF selection = CropParts::editor(*window)->cropRect();
    EXPECT_NEAR(selection.left(), from.x() - frame.left(), 2);
    EXPECT_NEAR(selection.top(), from.y() - frame.top(), 2);
    EXPECT_NEAR(selection.width(), to.x() - from.x(), 2);
    EXPECT_NEAR(selection.height(), to.y() - from.y(), 2);

    // On screen: the white border along the selection's top edge (between
    // its corner handles), and the live picture moving on behind the
    // selection: bright inside, dimmed outside, whatever the bars show.
    TestEventLoop::spin(200);
    const QImage drawn = screenShot(frame);
    ScreenGrab::save(drawn, underWindowManager() ? QStringLiteral("crop-selection-drawn-openbox")
                                                 : QStringLiteral("crop-selection-drawn-no-window-manager"));
    const QRect border(int(selection.left()) + 12, int(selection.top()), int(selection.width()) - 24, 1);
    EXPECT_GT(ScreenGrab::shareNear(drawn, border, Qt::white, 40), 0.9) << "no border drawn along the selection";
    const QRect inside = selection.toRect().adjusted(8, 8, -8, -8);
    int outsideBrightest = 0;
    const bool brightInside = TestEventLoop::waitUntil([&] {
        const QImage now = screenShot(frame);
        outsideBrightest = std::max(outsideBrightest, brightest(now, band));
        return brightest(now, inside) > dimmedAtMost + 40;
    });
    EXPECT_TRUE(brightInside) << "the picture inside the selection is dimmed or gone";
    EXPECT_LE(outsideBrightest, dimmedAtMost) << "the picture outside the selection is not dimmed";
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return screenShot(frame).copy(inside) != drawn.copy(inside); }))
        << "the picture inside the selection stands still";

    ASSERT_TRUE(clickOn(*save)) << "\"Speichern\" is out of reach";
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(alive); })) << "\"Speichern\" left the selection open";
    const WebhookMapping stored = running->settings().mappings().constFirst();
    ASSERT_TRUE(stored.crop.has_value()) << "no crop stored";
    EXPECT_NEAR(stored.crop->x, selection.left() / frame.width(), 0.01);
    // From the picture's bottom edge.
    EXPECT_NEAR(stored.crop->y, (frame.height() - selection.bottom()) / frame.height(), 0.01);
    EXPECT_NEAR(stored.crop->width, selection.width() / frame.width(), 0.01);
    EXPECT_NEAR(stored.crop->height, selection.height() / frame.height(), 0.01);
    // Later popups of the camera take the selection's shape.
    EXPECT_EQ(stored.width, std::lround(selection.width()));
    EXPECT_EQ(stored.height, std::lround(selection.height()));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return cropButton().text() == QStringLiteral("Ausschnitt löschen"); }));
}

TEST_P(CropSelectionScreens, AbbrechenAndEscapeCloseTheSelectionAndKeepTheCameraUncropped)
{
    constexpr xcb_keysym_t escapeKey = 0xff1b;
    const struct {
        const char* name;
        std::function<bool(CropSelectionWindow&)> cancel;
    } roads[] = {
        {"Abbrechen", [this](CropSelectionWindow& window) { return clickOn(*CropParts::cancelButton(window)); }},
        {"Escape with the pointer on it",
         [this](CropSelectionWindow& window) {
             // The key is the window's once the pointer has come onto it.
             if (!moveTo(window.geometry().center()) || !TestEventLoop::waitUntil([&] { return window.underMouse(); }))
                 return false;
             input.type({escapeKey});
             return true;
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        CropSelectionWindow* window = openSelection();
        ASSERT_NE(window, nullptr);
        const QPointer<CropSelectionWindow> alive(window);
        const QRect frame = window->geometry();
        drag(*window, frame.topLeft() + QPoint(frame.width() / 5, frame.height() / 3),
             frame.topLeft() + QPoint(frame.width() * 3 / 5, frame.height() * 3 / 4));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return CropParts::saveButton(*window)->isEnabled(); }))
            << "the drag drew no selection";

        ASSERT_TRUE(road.cancel(*window)) << "out of reach";
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closed(alive); })) << "the selection stayed open";
        EXPECT_EQ(shownCropWindow(), nullptr);
        EXPECT_FALSE(running->settings().mappings().constFirst().crop.has_value())
            << "a cancelled selection was stored";
        EXPECT_EQ(cropButton().text(), QStringLiteral("Ausschnitt setzen …"));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, CropSelectionScreens, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });
