// What a screen reader is told of the shell's windows, read back over the
// accessibility bus as a screen reader and the crawler read it: the chosen
// one of a choice is selected and the others are not, and a change of the
// choice is heard as it happens; every segment of a segmented control is a
// button of its own; fields, buttons and rows are named by what they are;
// a slider tells its value as shown and is stepped through the bus.
#include "BusListener.h"
#include "BusReading.h"
#include "RunningShell.h"
#include "ScreenInput.h"

#include "AppCore/AppearanceMode.h"
#include "AppCore/PopupLayoutMode.h"
#include "Onboarding/WizardOnFakes.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Sound/PiperVoiceRef.h"
#include "Services/Sound/SoundStore.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/VolumeSlider.h"
#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/Appearance/PopupLayoutOption.h"
#include "Views/Settings/Appearance/SliderRow.h"
#include "Views/Settings/Cameras/CameraSidebarRow.h"
#include "Views/Settings/Cameras/CamerasTab.h"
#include "Views/Settings/SettingsTabBar.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Settings/Sound/AnnouncementRow.h"
#include "Views/Settings/Sound/SoundTab.h"
#include "Views/Settings/Sound/SoundTabModel.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QScrollArea>
#include <QSlider>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
    wizard.listCameras(cameras);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return model.step() == OnboardingModel::Step::cameras; }));
    // Start from a known choice: the first two picked, the third not.
    for (const ProtectCamera& camera : cameras) {
        if (model.selectedCameraIds().contains(camera.id) == (camera.id == QLatin1String("c3"))) {
            model.toggleCamera(camera.id);
        }
    }
    const auto picked = [&](const QList<bool>& wanted) {
        return BusReading::waitUntil(
            [&](const QList<SpokenNode>& read) {
                for (int i = 0; i < cameras.size(); ++i) {
                    if (selected(read, cameras[i].name) != std::optional<bool>(wanted[i])) {
                        return false;
                    }
                }
                return true;
            },
            &nodes);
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
    reader.forget();
    for (const bool picked : {true, false}) {
        SCOPED_TRACE(picked ? "picked" : "put back");
        person.type({XK_space});
        ASSERT_TRUE(TestEventLoop::waitUntil(
            [&] { return model.selectedCameraIds().contains(QStringLiteral("c2")) == picked; }));
        EXPECT_TRUE(reader.waitForState(selectedState, QStringLiteral("Kamera 2"), button, picked))
            << "the tile was not heard " << (picked ? "selected" : "unselected")
            << "; heard:" << reader.describe().toStdString();
        reader.forget();
    }
}

} // namespace
