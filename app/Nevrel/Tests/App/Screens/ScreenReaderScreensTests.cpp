// What a screen reader is told of the shell's windows, read back over the
// accessibility bus as a screen reader and the crawler read it: the chosen
// one of a choice is selected and the others are not, and a change of the
// choice is heard as it happens; every segment of a segmented control is a
// button of its own; fields, buttons and rows are named by what they are;
// badges are read as text, the drop zone is a button a reader can press,
// the settings window is named by its title, and a slider tells its value
// as shown and is stepped through the bus.
#include "BusNameListener.h"
#include "BusReading.h"
#include "RunningShell.h"
#include "ScreenInput.h"

#include "AppCore/AppearanceMode.h"
#include "AppCore/PopupLayoutMode.h"
#include "Models/CameraAction.h"
#include "Onboarding/WizardOnFakes.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Sound/PiperVoiceRef.h"
#include "Services/Sound/SoundStore.h"
#include "Support/BusListener.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/VolumeSlider.h"
#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/Appearance/PopupLayoutOption.h"
#include "Views/Settings/Appearance/SliderRow.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/CameraSidebarRow.h"
#include "Views/Settings/Cameras/CamerasTab.h"
#include "Views/Settings/SettingsTab.h"
#include "Views/Settings/SettingsTabBar.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Settings/Sound/AnnouncementRow.h"
#include "Views/Settings/Sound/SoundTab.h"
#include "Views/Settings/Sound/SoundTabModel.h"
#include "Views/Tunnel/WireGuardDropZone.h"

#include "ScreenGrab.h"
#include "Support/WhenModal.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QAccessible>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using BusReading::named;

const QString button = QStringLiteral("push button");
const QString selectedState = QStringLiteral("selected");

// The page of the settings window that scrolls around `control`, if any.
QScrollArea* pageAround(QWidget& control)
{
    QScrollArea* page = nullptr;
    for (QWidget* up = control.parentWidget(); up != nullptr && page == nullptr; up = up->parentWidget()) {
        page = qobject_cast<QScrollArea*>(up);
    }
    return page;
}

// What a screen reader says of the one node named `name` with `role`:
// whether it is selected; none when there is not exactly one such node.
std::optional<bool> selected(const QList<SpokenNode>& nodes, const QString& name, const QString& role = button)
{
    const QList<SpokenNode> found = named(nodes, name, role);
    if (found.size() != 1) {
        return std::nullopt;
    }
    return found.constFirst().is(QStringLiteral("selected"));
}

// The text fields a screen reader cannot tell apart: one without a name,
// or named by its hint (the placeholder, which a reader hears as the
// description) or by what it holds. `ownName` are fields whose placeholder
// is their one label.
QStringList unnamedFields(const QList<SpokenNode>& nodes, const QStringList& ownName = {})
{
    QStringList found;
    for (const SpokenNode& node : nodes) {
        if (!node.is(QStringLiteral("editable")) || ownName.contains(node.name)) {
            continue;
        }
        if (node.name.isEmpty() || (!node.description.isEmpty() && node.name == node.description) ||
            (!node.value.isEmpty() && node.name == node.value)) {
            found << QStringLiteral("[%1] %2 \"%3\" (hint \"%4\", holds \"%5\")")
                         .arg(node.window, node.role, node.name, node.description, node.value);
        }
    }
    return found;
}

class ScreenReaderScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        BusReading::prepareProcess();
        ScreenGrab::ensureApplication();
    }

    void SetUp() override
    {
        ASSERT_TRUE(ScreenGrab::onX11());
        ASSERT_TRUE(person.connected());
        if (const std::optional<QString> reason = BusReading::unavailableReason()) {
            GTEST_SKIP() << reason->toStdString();
        }
        ASSERT_TRUE(BusReading::bridgeOn()) << "Qt's accessibility bridge never came on the bus";
    }

    void showTab(SettingsWindow& window, SettingsTab tab)
    {
        ScreenInput::click(person, *window.tabBar()->button(tab));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return window.tabBar()->button(tab)->isSelected(); }));
    }

    // One choice: its buttons, and the one of them that is chosen.
    struct Choice {
        QStringList names;
        QString chosen;
    };

    // Waits until in each choice the chosen one is read as selected and
    // every other one as not (one reading for all: a reading takes a
    // while on a loaded machine).
    void expectChosen(const QList<Choice>& choices, const char* what)
    {
        QList<SpokenNode> nodes;
        const bool told = BusReading::waitUntil(
            [&](const QList<SpokenNode>& read) {
                for (const Choice& choice : choices) {
                    for (const QString& name : choice.names) {
                        if (selected(read, name) != std::optional<bool>(name == choice.chosen)) {
                            return false;
                        }
                    }
                }
                return true;
            },
            &nodes);
        QStringList wanted;
        for (const Choice& choice : choices) {
            wanted << choice.chosen + QStringLiteral(" of ") + choice.names.join(QStringLiteral(", "));
        }
        EXPECT_TRUE(told) << what << ": the one selected button should be "
                          << wanted.join(QStringLiteral("; ")).toStdString()
                          << "; read:" << BusReading::describe(nodes).toStdString();
    }

    XTestKeyboard person;
};

// The layout cards are buttons, the chosen one selected; the colour scheme's
// segmented control is one button per segment, the chosen one selected.
// A click on another card and another segment moves the selection.
TEST_F(ScreenReaderScreens, TheLayoutCardsAndTheSegmentsSayWhichIsChosen)
{
    RunningShell running([](SettingsStore& settings) {
        settings.setPopupLayoutMode(PopupLayoutMode::miniature);
        settings.setAppearance(AppearanceMode::system);
    });
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(showTab(*window, SettingsTab::appearance));
    auto* tab = window->findChild<AppearanceTab*>();
    ASSERT_NE(tab, nullptr);
    ScreenGrab::save(ScreenGrab::grab(*window), QStringLiteral("screen-reader-appearance"));

    const QStringList cards{QStringLiteral("Popup-Layout Miniatur"), QStringLiteral("Popup-Layout Voll")};
    const QStringList schemes{QStringLiteral("System"), QStringLiteral("Hell"), QStringLiteral("Dunkel")};
    expectChosen({{cards, cards[0]}, {schemes, schemes[0]}}, "as the tab opened");

    ScreenInput::click(person, *tab->parts().layoutCards[1]);
    ASSERT_TRUE(
        TestEventLoop::waitUntil([&] { return running.settings().popupLayoutMode() == PopupLayoutMode::full; }));
    TokenSegmented* scheme = tab->parts().appearance;
    ScreenInput::click(person, *scheme, scheme->segmentRects()[2].center().toPoint());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return running.settings().appearance() == AppearanceMode::dark; }));
    expectChosen({{cards, cards[1]}, {schemes, schemes[2]}}, "after a click on the second card and the third segment");
}

// Each announcement row is named by its announcement, the chosen one
// selected; the console row's button is read as what it says.
TEST_F(ScreenReaderScreens, TheSoundRowsAndTheConsoleButtonAreNamedByWhatTheyShow)
{
    RunningShell running([](SettingsStore& settings) { settings.setProtectHost(QStringLiteral("127.0.0.1:9")); });
    SoundStore& sounds = *running.context().sounds();
    const QStringList titles{QStringLiteral("Paket bitte vor die Tür"), QStringLiteral("Komme gleich")};
    for (const QString& title : titles) {
        sounds.rename(sounds.addText(PiperVoiceRef::standard()).id, title);
    }
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);

    ASSERT_NO_FATAL_FAILURE(showTab(*window, SettingsTab::general));
    QList<SpokenNode> nodes;
    EXPECT_TRUE(BusReading::waitUntil(
        [](const QList<SpokenNode>& read) { return named(read, QStringLiteral("Ändern …"), button).size() == 1; },
        &nodes))
        << "the console's button is not read as \"Ändern …\":" << BusReading::describe(nodes).toStdString();
    EXPECT_TRUE(named(nodes, QStringLiteral("Konsole"), button).isEmpty())
        << "a button is read as its row's title:" << BusReading::describe(nodes).toStdString();

    ASSERT_NO_FATAL_FAILURE(showTab(*window, SettingsTab::sound));
    AnnouncementRow* second = nullptr;
    for (AnnouncementRow* row : window->findChildren<AnnouncementRow*>()) {
        for (const Announcement& entry : sounds.settings().announcements) {
            if (entry.id == row->id() && entry.name == titles[1]) {
                second = row;
            }
        }
    }
    ASSERT_NE(second, nullptr);
    QScrollArea* page = nullptr;
    for (QWidget* up = second->parentWidget(); up != nullptr && page == nullptr; up = up->parentWidget()) {
        page = qobject_cast<QScrollArea*>(up);
    }
    if (page != nullptr) {
        ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, *second));
    }
    // Another row chosen: the reading follows.
    auto* soundTab = window->findChild<SoundTab*>();
    ASSERT_NE(soundTab, nullptr);
    soundTab->model().selectId(second->id());
    ScreenGrab::save(ScreenGrab::grab(*window), QStringLiteral("screen-reader-sound"));
    EXPECT_TRUE(BusReading::waitUntil(
        [&](const QList<SpokenNode>& read) {
            const QList<SpokenNode> first = named(read, titles[0]);
            const QList<SpokenNode> chosen = named(read, titles[1]);
            const auto row = [](const QList<SpokenNode>& found, bool on) {
                return std::any_of(found.cbegin(), found.cend(), [on](const SpokenNode& node) {
                    return node.role != QLatin1String("label") && node.is(QStringLiteral("selected")) == on;
                });
            };
            return row(first, false) && row(chosen, true) && named(read, QStringLiteral("Ansage")).isEmpty();
        },
        &nodes))
        << "the rows are not named by their announcements, the chosen one selected:"
        << BusReading::describe(nodes).toStdString();
}

// A page as a screen reader should read it: its text fields by name, and
// names read as one role only.
struct ReadPage {
    const char* what;
    SettingsTab tab;
    // The button that opens the editor read instead of the page.
    QString opens;
    QStringList fields;
    QList<std::pair<QString, QString>> roles;
};

// The seeded door camera: a console camera with a webhook and one popup
// button that posts.
void seedDoorWithButton(SettingsStore& settings)
{
    settings.setProtectHost(QStringLiteral("127.0.0.1:9"));
    WebhookMapping door;
    door.label = QStringLiteral("Haustür");
    door.protectCameraId = QStringLiteral("cam-1");
    door.rtspsURL = QStringLiteral("rtsp://127.0.0.1:9/door");
    door.webhookTriggerEnabled = true;
    door.webhookId = QStringLiteral("haustuer");
    CameraAction gate;
    gate.title = QStringLiteral("Tor öffnen");
    gate.url = QStringLiteral("https://tor.local/auf");
    gate.method = CameraAction::Method::post;
    door.actions = {gate};
    settings.setMappings({door});
}

// The text fields whose placeholder is their one label (no row names them).
const QStringList namedByPlaceholder{QStringLiteral("Text der Ansage")};

class ScreenReaderPages : public ScreenReaderScreens {
protected:
    // Shows each page (opening its editor where it has one) and reads it:
    // the window is named by its title (an editor by its heading), each
    // text field by what it is, never by its hint or by what it holds.
    void expectReadAsShown(RunningShell& running, SettingsWindow& window, const QList<ReadPage>& pages)
    {
        for (const ReadPage& page : pages) {
            SCOPED_TRACE(page.what);
            ASSERT_NO_FATAL_FAILURE(showTab(window, page.tab));
            QString windowName = SettingsTabs::title(page.tab);
            QPointer<QDialog> editor;
            if (page.tab == SettingsTab::cameras) {
                auto* cameraPage = window.findChild<CameraDetailPage*>();
                ASSERT_NE(cameraPage, nullptr);
                ASSERT_TRUE(ScreenInput::openAdvanced(person, *cameraPage));
                if (!page.opens.isEmpty()) {
                    QAbstractButton* open = RunningShell::button(window, page.opens);
                    ASSERT_NE(open, nullptr);
                    // A click that met the page still moving is made again,
                    // as a person would.
                    for (int attempt = 0; attempt < 3 && editor == nullptr; ++attempt) {
                        ASSERT_TRUE(ScreenInput::scrollIntoSight(*cameraPage, *open));
                        ScreenInput::click(person, *open);
                        TestEventLoop::waitUntil(
                            [&] {
                                editor = ScreenInput::shown<QDialog>();
                                return editor != nullptr;
                            },
                            5000);
                    }
                    ASSERT_NE(editor, nullptr) << "no editor after three clicks on " << page.opens.toStdString();
                    // A sheet has no title bar: it is named by its heading.
                    windowName = editor->accessibleName();
                }
            }
            if (page.tab == SettingsTab::sound) {
                auto* soundTab = window.findChild<SoundTab*>();
                ASSERT_NE(soundTab, nullptr);
                soundTab->model().selectId(spokenId);
            }
            ScreenGrab::save(ScreenGrab::grab(editor ? static_cast<QWidget&>(*editor) : static_cast<QWidget&>(window)),
                             QStringLiteral("screen-reader-fields-") + QString::fromLatin1(page.what));
            expectRead(windowName, page);
            if (QDialog* shownEditor = editor.data()) {
                shownEditor->reject();
                ASSERT_TRUE(TestEventLoop::waitUntil([&] {
                    const QDialog* still = editor.data();
                    return still == nullptr || !still->isVisible();
                }));
                ASSERT_TRUE(ScreenInput::activate(window));
            }
        }
        Q_UNUSED(running);
    }

    // Waits until the window shows with as many text fields and named
    // nodes as the page has (a page may still be built), then holds the
    // reading to the page; a few more readings for a page still changing.
    void expectRead(const QString& windowName, const ReadPage& page)
    {
        const auto own = [&](const QList<SpokenNode>& read) {
            QList<SpokenNode> found;
            std::copy_if(read.cbegin(), read.cend(), std::back_inserter(found),
                         [&](const SpokenNode& node) { return node.window == windowName; });
            return found;
        };
        const auto shows = [&](const QList<SpokenNode>& read) {
            const QList<SpokenNode> nodes = own(read);
            const auto fields = std::count_if(nodes.cbegin(), nodes.cend(), [](const SpokenNode& node) {
                return node.is(QStringLiteral("editable"));
            });
            return !nodes.isEmpty() && fields >= page.fields.size() &&
                   std::all_of(page.roles.cbegin(), page.roles.cend(),
                               [&](const auto& named) { return !BusReading::named(nodes, named.first).isEmpty(); });
        };
        const auto asShown = [&](const QList<SpokenNode>& nodes) {
            for (const QString& field : page.fields) {
                const QList<SpokenNode> found = named(nodes, field);
                if (std::none_of(found.cbegin(), found.cend(),
                                 [](const SpokenNode& node) { return node.is(QStringLiteral("editable")); })) {
                    return false;
                }
            }
            for (const auto& [name, role] : page.roles) {
                if (named(nodes, name).size() != named(nodes, name, role).size()) {
                    return false;
                }
            }
            return unnamedFields(nodes, namedByPlaceholder).isEmpty();
        };
        QList<SpokenNode> nodes;
        ASSERT_TRUE(BusReading::waitUntil(shows, &nodes, 60000))
            << "the window \"" << windowName.toStdString()
            << "\" never showed:" << BusReading::describe(nodes).toStdString();
        for (int reading = 0; reading < 3 && !asShown(own(nodes)); ++reading) {
            nodes = BusReading::read();
        }
        nodes = own(nodes);
        EXPECT_TRUE(asShown(nodes)) << "fields named by their hint or by what they hold: "
                                    << unnamedFields(nodes, namedByPlaceholder).join(QStringLiteral("; ")).toStdString()
                                    << "; read:" << BusReading::describe(nodes).toStdString();
    }

    QUuid spokenId;
};

// Every page of the settings window: text fields are named by their rows,
// the badges of the button rows and of the announcement library are read
// as text, and the announcement's text is one field, not a frame around it.
TEST_F(ScreenReaderPages, EverySettingsPageNamesItsFieldsByTheirRowsAndReadsItsBadgesAsText)
{
    RunningShell running(&seedDoorWithButton);
    // With a relay the webhook rows show.
    ASSERT_TRUE(AppConfig::setRelayHost(running.context().defaults(), QStringLiteral("127.0.0.1:9")));
    // A spoken announcement of the application's own recordings: its text
    // can be edited without the speech program.
    const QList<Announcement> library = running.context().sounds()->settings().announcements;
    const auto spoken = std::find_if(library.cbegin(), library.cend(), [](const Announcement& entry) {
        return entry.kind == Announcement::Kind::speech && entry.usesBundledRecording();
    });
    ASSERT_NE(spoken, library.cend()) << "the library holds the application's spoken recordings";
    spokenId = spoken->id;
    ASSERT_TRUE(std::any_of(library.cbegin(), library.cend(), [](const Announcement& entry) {
        return entry.badge() == QLatin1String("WAV");
    })) << "the library holds the chime, a wave file";
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    const QString label = QStringLiteral("label");
    expectReadAsShown(running, *window,
                      {
                          {"Allgemein", SettingsTab::general, {}, {}, {}},
                          {"Erscheinungsbild", SettingsTab::appearance, {}, {}, {}},
                          {"Kameras",
                           SettingsTab::cameras,
                           {},
                           {QStringLiteral("Webhook-ID"), QStringLiteral("Stream-Adresse"), QStringLiteral("Name"),
                            QStringLiteral("Popup-Breite"), QStringLiteral("Popup-Höhe")},
                           {{QStringLiteral("POST"), label}}},
                          {"Ton",
                           SettingsTab::sound,
                           {},
                           {QStringLiteral("Text der Ansage")},
                           {{QStringLiteral("KI-STIMME"), label},
                            {QStringLiteral("WAV"), label},
                            {QStringLiteral("Text der Ansage"), QStringLiteral("text")}}},
                          {"Unterwegs", SettingsTab::remote, {}, {}, {}},
                      });
}

// Both webhook editors name their fields by their lines: the address by
// "Adresse", not by its example, and the delay by "Verzögerung", not by
// the "0" it stands for.
TEST_F(ScreenReaderPages, TheWebhookEditorsNameTheirFieldsByTheirLines)
{
    RunningShell running(&seedDoorWithButton);
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    expectReadAsShown(running, *window,
                      {
                          {"Button-Editor",
                           SettingsTab::cameras,
                           QStringLiteral("Button hinzufügen …"),
                           {QStringLiteral("Beschriftung"), QStringLiteral("Adresse"), QStringLiteral("Token")},
                           {}},
                          {"Regel-Editor",
                           SettingsTab::cameras,
                           QStringLiteral("Regel hinzufügen …"),
                           {QStringLiteral("Adresse"), QStringLiteral("Token"), QStringLiteral("Verzögerung")},
                           {}},
                      });
}

// The settings window is named by its title, which follows the tab: a
// reader is told of each new name as the tab changes, as it keeps the
// name it was told until then.
TEST_F(ScreenReaderScreens, TheSettingsWindowTellsAReaderItsNameAsTheTabChanges)
{
    RunningShell running(&seedDoorWithButton);
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(showTab(*window, SettingsTab::general));
    BusNameListener listener;
    ASSERT_TRUE(listener.start(110)) << "no listener on the bus";
    for (const SettingsTab tab : {SettingsTab::appearance, SettingsTab::cameras, SettingsTab::sound,
                                  SettingsTab::remote, SettingsTab::general}) {
        const QString told = QStringLiteral("frame\t") + SettingsTabs::title(tab);
        const qsizetype before = listener.heard().count(told);
        ASSERT_NO_FATAL_FAILURE(showTab(*window, tab));
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return listener.heard().count(told) > before; }, 15000))
            << "the reader was not told the window's name \"" << SettingsTabs::title(tab).toStdString()
            << "\"; heard: " << listener.heard().join(QStringLiteral("; ")).toStdString();
    }
}

// The wizard's fields are named, and its camera tiles say which cameras
// are picked, also after a click changed that.
TEST_F(ScreenReaderScreens, TheWizardsFieldsAreNamedAndItsTilesSayWhichArePicked)
{
    WizardOnFakes wizard;
    QWidget* window = wizard.open(OnboardingModel::Step::console);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ScreenInput::activate(*window));
    OnboardingModel& model = wizard.model();
    const QString address = QStringLiteral("Oder Adresse eingeben, z. B. 192.168.1.1");
    QList<SpokenNode> nodes;
    EXPECT_TRUE(BusReading::waitUntil(
        [&](const QList<SpokenNode>& read) { return named(read, address, QStringLiteral("text")).size() == 1; },
        &nodes))
        << "the address field has no name:" << BusReading::describe(nodes).toStdString();

    model.setStep(OnboardingModel::Step::key);
    EXPECT_TRUE(BusReading::waitUntil(
        [&](const QList<SpokenNode>& read) {
            return named(read, QStringLiteral("API-Schlüssel"), QStringLiteral("password text")).size() == 1;
        },
        &nodes))
        << "the key field has no name:" << BusReading::describe(nodes).toStdString();

    QList<ProtectCamera> cameras;
    for (int i = 1; i <= 3; ++i) {
        cameras.append(fakeCamera(QStringLiteral("c%1").arg(i), QStringLiteral("Kamera %1").arg(i)));
    }
    cameras[1].hasSpeaker = true;
    // A tile is read as it shows: the camera's name and the line under it.
    const QStringList tiles{QStringLiteral("Kamera 1, nur Bild"), QStringLiteral("Kamera 2, mit Lautsprecher"),
                            QStringLiteral("Kamera 3, nur Bild")};
    wizard.listCameras(cameras);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return model.step() == OnboardingModel::Step::cameras; }));
    EXPECT_TRUE(BusReading::waitUntil(
        [&](const QList<SpokenNode>& read) {
            return std::all_of(tiles.cbegin(), tiles.cend(),
                               [&](const QString& tile) { return named(read, tile, button).size() == 1; });
        },
        &nodes, 30000))
        << "the tiles are not read with their line \"mit Lautsprecher\" or \"nur Bild\":"
        << BusReading::describe(nodes).toStdString();
    // Start from a known choice: the first two picked, the third not.
    for (const ProtectCamera& camera : cameras) {
        if (model.selectedCameraIds().contains(camera.id) == (camera.id == QLatin1String("c3"))) {
            model.toggleCamera(camera.id);
        }
    }
    const auto picked = [&](const QList<bool>& wanted) {
        return BusReading::waitUntil(
            [&](const QList<SpokenNode>& read) {
                for (int i = 0; i < tiles.size(); ++i) {
                    if (selected(read, tiles[i]) != std::optional<bool>(wanted[i])) {
                        return false;
                    }
                }
                return true;
            },
            &nodes, 30000);
    };
    EXPECT_TRUE(picked({true, true, false}))
        << "the tiles do not say which are picked:" << BusReading::describe(nodes).toStdString();
    QWidget* third = window->findChild<QWidget*>(QStringLiteral("c3"));
    ASSERT_NE(third, nullptr);
    ScreenInput::click(person, *third);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return model.selectedCameraIds().contains(QStringLiteral("c3")); }));
    ScreenGrab::save(ScreenGrab::grab(*window), QStringLiteral("screen-reader-wizard-cameras"));
    EXPECT_TRUE(picked({true, true, true}))
        << "a tile picked with a click is not read as selected:" << BusReading::describe(nodes).toStdString();
}

// The drop zone of "Unterwegs" is a button a screen reader can press: the
// press opens the file dialog as a click does, the chosen file is taken,
// and the feedback line's hint is the plain text of its tool tip.
TEST_F(ScreenReaderScreens, TheDropZoneIsAButtonWhosePressOpensTheFileDialog)
{
    // The peer: a port that takes the handshake and never answers.
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(peer.localPort());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unterwegs.conf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.7.0.2/32\n\n"
                    "[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\nEndpoint = " +
                    endpoint + "\nAllowedIPs = 10.7.0.0/24\n")
                       .toUtf8());
    }
    // The console lies inside the tunnel's network: the import has no
    // warning, and its line names the peer.
    RunningShell running([](SettingsStore& settings) { settings.setProtectHost(QStringLiteral("10.7.0.9:9")); });
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(showTab(*window, SettingsTab::remote));
    const QString zone = WireGuardDropZone::title;
    const QString press = QStringLiteral("Press");
    QList<SpokenNode> nodes;
    EXPECT_TRUE(BusReading::waitUntil(
        [&](const QList<SpokenNode>& read) {
            const QList<SpokenNode> found = named(read, zone);
            return found.size() == 1 && found.constFirst().role == button &&
                   found.constFirst().actions.contains(press, Qt::CaseInsensitive);
        },
        &nodes, 30000))
        << "the drop zone is no button with a press action:" << BusReading::describe(named(nodes, zone)).toStdString();

    bool asked = false;
    whenModal<QFileDialog>([&](QFileDialog& dialog) {
        asked = true;
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr || !ScreenInput::activate(dialog)) {
            dialog.reject();
            return;
        }
        name->setText(path);
        person.type({XK_Return});
    });
    ASSERT_TRUE(BusReading::press(zone)) << "the reader could not press it: " << BusReading::complaint().toStdString();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return asked; }, 30000)) << "the press opened no file dialog";

    const QString line = QStringLiteral("Passt. Gegenstelle: ") + endpoint;
    const QString hint = QStringLiteral("Gegenstelle: ") + endpoint;
    EXPECT_TRUE(BusReading::waitUntil(
        [&](const QList<SpokenNode>& read) {
            const QList<SpokenNode> found = named(read, line);
            return !found.isEmpty() && std::all_of(found.cbegin(), found.cend(), [&](const SpokenNode& node) {
                return node.description.isEmpty() || node.description == hint;
            }) && std::any_of(found.cbegin(), found.cend(), [&](const SpokenNode& node) {
                return node.description == hint;
            });
        },
        &nodes, 30000))
        << "the feedback line does not tell \"" << hint.toStdString()
        << "\" as its hint:" << BusReading::describe(nodes).toStdString();
}

// The wizard's tunnel page reads as the settings page does: its drop zone
// is a button whose press opens the file choice, and the stored
// configuration's line tells its hint as plain text.
TEST_F(ScreenReaderScreens, TheWizardsTunnelPageReadsItsDropZoneAsAButtonAndItsLineAsText)
{
    WizardOnFakes wizard;
    TunnelConfigSummary summary;
    summary.endpoint = QStringLiteral("vpn.example.net:51820");
    wizard.tunnel.stored = TunnelRecord(TunnelMode::automatic, QStringLiteral("heim.conf"), summary);
    QWidget* window = wizard.open(OnboardingModel::Step::welcome);
    ASSERT_NE(window, nullptr);
    wizard.model().setStep(OnboardingModel::Step::travel);
    ASSERT_TRUE(ScreenInput::activate(*window));
    const QString zone = WireGuardDropZone::title;
    const QString line = QStringLiteral("Passt. Gegenstelle: vpn.example.net:51820");
    const QString hint = QStringLiteral("Gegenstelle: vpn.example.net:51820");
    QList<SpokenNode> nodes;
    EXPECT_TRUE(BusReading::waitUntil(
        [&](const QList<SpokenNode>& read) {
            const QList<SpokenNode> found = named(read, zone);
            const QList<SpokenNode> lines = named(read, line);
            return found.size() == 1 && found.constFirst().role == button &&
                   found.constFirst().actions.contains(QStringLiteral("Press"), Qt::CaseInsensitive) &&
                   std::any_of(lines.cbegin(), lines.cend(),
                               [&](const SpokenNode& node) { return node.description == hint; }) &&
                   std::none_of(read.cbegin(), read.cend(), [](const SpokenNode& node) {
                       return node.description.contains(QLatin1String("<qt>"));
                   });
        },
        &nodes, 30000))
        << "the drop zone is no button, or a hint is markup:" << BusReading::describe(nodes).toStdString();
    ASSERT_TRUE(BusReading::press(zone)) << "the reader could not press it: " << BusReading::complaint().toStdString();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return wizard.fileChoices == 1; }, 30000))
        << "the press did not ask for a file";
}

// Each slider is a slider to a reader: its value the number the person
// sees, with the text shown for it, in the range and steps it moves in; the
// reader's increase action steps it once, and what it stores follows.
TEST_F(ScreenReaderScreens, TheSlidersTellTheirValueAsShownAndAReaderStepsThem)
{
    RunningShell running([](SettingsStore& settings) {
        settings.setPopupLayoutMode(PopupLayoutMode::miniature);
        settings.setMiniatureVolume(50);
        settings.setAutoCloseTimeout(30);
    });
    SoundStore& sounds = *running.context().sounds();
    SettingsStore& settings = running.settings();
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);

    struct Case {
        const char* name;
        SettingsTab tab;
        double value, minimum, maximum, step;
        QString text;
        double increased;
        QString increasedText;
        std::function<double()> stored;
        double storedAfter;
    };
    const QList<Case> cases{
        {"Lautstärke Sprechen", SettingsTab::sound, 67, 0, 100, 5, QStringLiteral("67 Prozent"), 72,
         QStringLiteral("72 Prozent"), [&] { return sounds.settings().talkVolume; }, 2.0 / 3 + 0.05},
        {"Lautstärke Ansagen", SettingsTab::sound, 67, 0, 100, 5, QStringLiteral("67 Prozent"), 72,
         QStringLiteral("72 Prozent"), [&] { return sounds.settings().announcementVolume; }, 2.0 / 3 + 0.05},
        {"Lautstärke der Miniatur", SettingsTab::appearance, 50, 0, 100, 5, QStringLiteral("50 %"), 55,
         QStringLiteral("55 %"), [&] { return settings.miniatureVolume(); }, 55},
        {"Automatisch schließen", SettingsTab::appearance, 30, 0, 300, 5, QStringLiteral("30 s"), 35,
         QStringLiteral("35 s"), [&] { return settings.autoCloseTimeout(); }, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        ASSERT_NO_FATAL_FAILURE(showTab(*window, c.tab));
        QWidget* slider = nullptr;
        for (QWidget* candidate : window->findChildren<QWidget*>()) {
            if (candidate->isVisible() && candidate->accessibleName() == name &&
                (qobject_cast<VolumeSlider*>(candidate) != nullptr || qobject_cast<QSlider*>(candidate) != nullptr)) {
                slider = candidate;
            }
        }
        ASSERT_NE(slider, nullptr);
        if (QScrollArea* page = pageAround(*slider)) {
            ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, *slider));
        }

        std::optional<SpokenValue> read;
        EXPECT_TRUE(TestEventLoop::waitUntil(
            [&] {
                read = BusReading::readValue(name);
                return read && read->role == QLatin1String("slider") && read->value == c.value &&
                       read->text == c.text && read->minimum == c.minimum && read->maximum == c.maximum &&
                       read->step == c.step && read->actions.contains(QStringLiteral("Increase")) &&
                       read->actions.contains(QStringLiteral("Decrease"));
            },
            90000))
            << "wanted a slider at " << c.value << " \"" << c.text.toStdString() << "\" (" << c.minimum << " to "
            << c.maximum << ", step " << c.step << ") with Increase and Decrease; read "
            << BusReading::describe(read).toStdString();

        read = BusReading::readValue(name, QStringLiteral("Increase"));
        EXPECT_TRUE(read && read->value == c.increased && read->text == c.increasedText)
            << "after Increase, wanted " << c.increased << " \"" << c.increasedText.toStdString() << "\"; read "
            << BusReading::describe(read).toStdString();
        EXPECT_NEAR(c.stored(), c.storedAfter, 1e-9);
    }
}

// A reader sets a volume through the slider's value and steps it down at
// its end: it stays at 0.
TEST_F(ScreenReaderScreens, AVolumeSetToNothingByAReaderStaysThereWhenItIsDecreased)
{
    RunningShell running;
    SoundStore& sounds = *running.context().sounds();
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(showTab(*window, SettingsTab::sound));
    const QString name = QStringLiteral("Lautstärke Sprechen");
    VolumeSlider* slider = nullptr;
    for (VolumeSlider* candidate : window->findChildren<VolumeSlider*>()) {
        if (candidate->accessibleName() == name) {
            slider = candidate;
        }
    }
    ASSERT_NE(slider, nullptr);
    if (QScrollArea* page = pageAround(*slider)) {
        ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, *slider));
    }
    std::optional<SpokenValue> read;
    EXPECT_TRUE(TestEventLoop::waitUntil(
        [&] {
            read = BusReading::readValue(name, {}, 0.0);
            return read && read->value == 0 && read->text == QLatin1String("0 Prozent");
        },
        90000))
        << "set to 0, read " << BusReading::describe(read).toStdString();
    EXPECT_EQ(sounds.settings().talkVolume, 0.0);
    read = BusReading::readValue(name, QStringLiteral("Decrease"));
    EXPECT_TRUE(read && read->value == 0 && read->text == QLatin1String("0 Prozent"))
        << "decreased at 0, read " << BusReading::describe(read).toStdString();
    EXPECT_EQ(sounds.settings().talkVolume, 0.0);
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("0 Prozent"));
}

// A reader hears a change of the choice as it happens, where the focus
// stays put as much as where it moves with the choice: the settings tab
// clicked, a segment clicked, a layout card chosen with the arrow keys, a
// camera of the sidebar clicked; the one chosen now is heard selected and
// the one chosen before unselected.
TEST_F(ScreenReaderScreens, EveryChangeOfAChoiceIsHeardAsItHappens)
{
    RunningShell running([](SettingsStore& settings) {
        settings.setProtectHost(QStringLiteral("127.0.0.1:9"));
        settings.setPopupLayoutMode(PopupLayoutMode::miniature);
        settings.setAppearance(AppearanceMode::system);
        QList<WebhookMapping> mappings;
        for (const auto& [label, id] : {std::pair{"Haustür", "cam-1"}, std::pair{"Garten", "cam-2"}}) {
            WebhookMapping mapping;
            mapping.label = QString::fromUtf8(label);
            mapping.protectCameraId = QString::fromUtf8(id);
            mapping.rtspsURL = QStringLiteral("rtsp://127.0.0.1:9/") + mapping.protectCameraId.value_or(QString());
            mappings.append(mapping);
        }
        settings.setMappings(mappings);
    });
    BusListener reader({QStringLiteral("object:state-changed:selected")});
    ASSERT_TRUE(reader.listening()) << "no listener on the bus:" << reader.describe().toStdString();
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);

    const auto heard = [&](const QString& chosen, const QString& before, const char* what) {
        EXPECT_TRUE(reader.waitForState(selectedState, chosen, button, true))
            << what << ": \"" << chosen.toStdString()
            << "\" was not heard selected; heard:" << reader.describe().toStdString();
        EXPECT_TRUE(reader.waitForState(selectedState, before, button, false))
            << what << ": \"" << before.toStdString()
            << "\" was not heard unselected; heard:" << reader.describe().toStdString();
        reader.forget();
    };

    ASSERT_NO_FATAL_FAILURE(showTab(*window, SettingsTab::general));
    reader.forget();
    ScreenInput::click(person, *window->tabBar()->button(SettingsTab::appearance));
    ASSERT_TRUE(
        TestEventLoop::waitUntil([&] { return window->tabBar()->button(SettingsTab::appearance)->isSelected(); }));
    heard(QStringLiteral("Erscheinungsbild"), QStringLiteral("Allgemein"), "a tab clicked");

    auto* tab = window->findChild<AppearanceTab*>();
    ASSERT_NE(tab, nullptr);
    TokenSegmented* scheme = tab->parts().appearance;
    ScreenInput::click(person, *scheme, scheme->segmentRects()[2].center().toPoint());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return running.settings().appearance() == AppearanceMode::dark; }));
    heard(QStringLiteral("Dunkel"), QStringLiteral("System"), "a segment clicked");

    // A click on the chosen card gives it the keyboard and changes nothing;
    // the arrow key then chooses the other card.
    PopupLayoutOption* first = tab->parts().layoutCards[0];
    ScreenInput::click(person, *first);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return first->hasFocus(); }));
    reader.forget();
    person.type({XK_Right});
    ASSERT_TRUE(
        TestEventLoop::waitUntil([&] { return running.settings().popupLayoutMode() == PopupLayoutMode::full; }));
    heard(QStringLiteral("Popup-Layout Voll"), QStringLiteral("Popup-Layout Miniatur"), "a card chosen with an arrow");

    ASSERT_NO_FATAL_FAILURE(showTab(*window, SettingsTab::cameras));
    auto* cameras = window->findChild<CamerasTab*>();
    ASSERT_NE(cameras, nullptr);
    CameraSidebarRow* garden = nullptr;
    CameraSidebarRow* chosen = nullptr;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        for (CameraSidebarRow* row : cameras->rows()) {
            if (row->nameText() == QLatin1String("Garten")) {
                garden = row;
            }
            if (row->isSelectedRow()) {
                chosen = row;
            }
        }
        return garden != nullptr && chosen != nullptr && chosen != garden;
    }));
    const QString before = chosen->nameText();
    reader.forget();
    ScreenInput::click(person, *garden);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return garden->isSelectedRow(); }));
    heard(QStringLiteral("Garten"), before, "a camera of the sidebar clicked");
}

// A tile of the wizard's cameras page picked and put back with Space, the
// focus staying on it, is heard selected and unselected as it happens.
TEST_F(ScreenReaderScreens, AWizardTileToggledWithSpaceIsHeardAsItHappens)
{
    BusListener reader({QStringLiteral("object:state-changed:selected")});
    ASSERT_TRUE(reader.listening()) << "no listener on the bus:" << reader.describe().toStdString();
    WizardOnFakes wizard;
    QWidget* window = wizard.open(OnboardingModel::Step::key);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ScreenInput::activate(*window));
    OnboardingModel& model = wizard.model();
    QList<ProtectCamera> cameras;
    for (int i = 1; i <= 2; ++i) {
        cameras.append(fakeCamera(QStringLiteral("c%1").arg(i), QStringLiteral("Kamera %1").arg(i)));
    }
    wizard.listCameras(cameras);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return model.step() == OnboardingModel::Step::cameras; }));
    if (model.selectedCameraIds().contains(QStringLiteral("c2"))) {
        model.toggleCamera(QStringLiteral("c2"));
    }
    auto* tile = window->findChild<QAbstractButton*>(QStringLiteral("c2"));
    ASSERT_NE(tile, nullptr);
    tile->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return tile->hasFocus(); }));
    // The tile is named by its camera and its line ("Kamera 2, nur Bild").
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(spoken, nullptr);
    const QString tileName = spoken->text(QAccessible::Name);
    ASSERT_TRUE(tileName.startsWith(QStringLiteral("Kamera 2, "))) << tileName.toStdString();
    reader.forget();
    for (const bool picked : {true, false}) {
        SCOPED_TRACE(picked ? "picked" : "put back");
        person.type({XK_space});
        ASSERT_TRUE(TestEventLoop::waitUntil(
            [&] { return model.selectedCameraIds().contains(QStringLiteral("c2")) == picked; }));
        EXPECT_TRUE(reader.waitForState(selectedState, tileName, button, picked))
            << "the tile was not heard " << (picked ? "selected" : "unselected")
            << "; heard:" << reader.describe().toStdString();
        reader.forget();
    }
}

} // namespace
