// The cameras page of the running application as a person uses it: real
// menus opened by a click, real message boxes answered from the keyboard.

#include "RunningShell.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Settings/Cameras/CameraAdvancedSection.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"

#include "ConsoleTestServer.h"
#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QByteArray camerasPath = "/proxy/protect/integration/v1/cameras";
const QByteArray twoCameras = R"([{"id":"cam-1","name":"Haustür","state":"CONNECTED"},
                                   {"id":"cam-2","name":"Garten","state":"CONNECTED"}])";
const QString noCamera = QStringLiteral("Keine (nur Webhook)");
const QString unknownCamera = QStringLiteral("Unbekannte Kamera");

// "Erweitert" opened with a click; the section's console camera picker.
PopUpField* openCameraPicker(CameraDetailPage& page)
{
    RunningShell::click(*page.parts().advancedButton);
    if (page.advanced() == nullptr) {
        return nullptr;
    }
    return page.advanced()->parts().camera;
}

QStringList pickerTitles(const PopUpField& field)
{
    QStringList result;
    for (const PopUpField::Option& option : field.options()) {
        result.append(option.title);
    }
    return result;
}

QStringList menuTitles(const QMenu& menu)
{
    QStringList result;
    for (const QAction* action : menu.actions()) {
        result.append(action->text());
    }
    return result;
}

// Opens `field`'s menu with a click; once the menu shows, `whileOpen` runs
// and then `title` is chosen with the keyboard in the menu that is open.
void chooseInMenu(PopUpField& field, const QString& title, const std::function<void(QMenu&)>& whileOpen = {})
{
    bool chosen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        poll.stop();
        if (whileOpen) {
            whileOpen(*menu);
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                chosen = true;
                return;
            }
        }
        menu->close();
    });
    poll.start(20);
    RunningShell::click(field);
    EXPECT_TRUE(chosen) << "no menu item " << title.toStdString();
}

class CameraPageShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    void SetUp() override { ASSERT_TRUE(console.listen()); }

    // A configured console and one camera entry that belongs to the console
    // camera `cameraId`.
    std::unique_ptr<RunningShell> start(const QString& cameraId)
    {
        const QString address = console.address();
        const QString fingerprint = console.fingerprint();
        return std::make_unique<RunningShell>([address, fingerprint, cameraId](SettingsStore& settings) {
            settings.setProtectHost(address);
            settings.setProtectCertificateFingerprint(fingerprint);
            EXPECT_TRUE(settings.setProtectAPIKey(QStringLiteral("schluessel")));
            WebhookMapping entry;
            entry.label = QStringLiteral("Eingang");
            entry.webhookId = QStringLiteral("eingang");
            entry.protectCameraId = cameraId;
            entry.triggers = {TriggerKind::person};
            settings.setMappings({entry});
        });
    }

    ConsoleTestServer console;
};

// The entry's console camera was removed at the console: the picker offers
// it as "Unbekannte Kamera". Choosing another option drops that option from
// the picker whose menu made the choice.
TEST_F(CameraPageShellTest, ChoosingAwayFromAnUnknownCameraKeepsThePickerAndStoresTheChoice)
{
    struct Case {
        QString choice;
        std::optional<QString> stored;
    };
    for (const Case& c : {Case{noCamera, std::nullopt}, Case{QStringLiteral("Garten"), QStringLiteral("cam-2")}}) {
        SCOPED_TRACE(c.choice.toStdString());
        console.route("GET", camerasPath, TestResponse::json(twoCameras));
        auto running = start(QStringLiteral("entfernt"));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return running->context().session()->cameras().size() == 2; }));
        CameraDetailPage* page = running->openCamerasTab();
        ASSERT_NE(page, nullptr);
        QPointer<PopUpField> picker = openCameraPicker(*page);
        ASSERT_NE(picker, nullptr);
        ASSERT_EQ(pickerTitles(*picker),
                  (QStringList{noCamera, QStringLiteral("Haustür"), QStringLiteral("Garten"), unknownCamera}));
        EXPECT_EQ(picker->currentTitle(), unknownCamera);

        chooseInMenu(*picker, c.choice);

        EXPECT_EQ(running->settings().mappings().at(0).protectCameraId, c.stored);
        ASSERT_FALSE(picker.isNull()) << "the picker is changed in place";
        EXPECT_EQ(page->advanced()->parts().camera, picker.data());
        EXPECT_EQ(picker->currentTitle(), c.choice);
        EXPECT_FALSE(pickerTitles(*picker).contains(unknownCamera));
        running.reset();
    }
}

// The console was not reachable when the page opened; its camera list
// arrives while the picker's menu is open, and the choice made in that
// menu still counts.
TEST_F(CameraPageShellTest, TheCameraListArrivingWhileThePickersMenuIsOpenKeepsTheChoice)
{
    console.route("GET", camerasPath, TestResponse::empty(503));
    auto running = start(QStringLiteral("cam-1"));
    ProtectSession& session = *running->context().session();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !console.requestsTo(camerasPath).isEmpty(); }));
    CameraDetailPage* page = running->openCamerasTab();
    ASSERT_NE(page, nullptr);
    QPointer<PopUpField> picker = openCameraPicker(*page);
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(pickerTitles(*picker), (QStringList{noCamera, unknownCamera}));

    chooseInMenu(*picker, noCamera, [&](QMenu& menu) {
        console.route("GET", camerasPath, TestResponse::json(twoCameras));
        session.refreshCameras();
        EXPECT_TRUE(TestEventLoop::waitUntil([&] {
            return session.cameras().size() == 2 && !picker.isNull() &&
                   pickerTitles(*picker).contains(QStringLiteral("Garten"));
        }));
        EXPECT_TRUE(menu.isVisible()) << "the menu stays open";
        EXPECT_EQ(menuTitles(menu), (QStringList{noCamera, unknownCamera})) << "the menu as it opened";
    });

    EXPECT_EQ(running->settings().mappings().at(0).protectCameraId, std::nullopt);
    ASSERT_FALSE(picker.isNull());
    EXPECT_EQ(picker->currentTitle(), noCamera);
    EXPECT_EQ(pickerTitles(*picker), (QStringList{noCamera, QStringLiteral("Haustür"), QStringLiteral("Garten")}));
}

} // namespace
