// A file chosen in one of the program's file dialogs the way a person
// chooses it, its path typed while the dialog's list of matching files
// shows and sent with Return, with a screen reader listening, under a
// window manager and on a screen without one: the window the dialog came
// from has the keyboard back where the person sees and hears it.

#include "KeyboardRoadTest.h"
#include "RoadSandbox.h"
#include "ScreenReader.h"
#include "WizardDriver.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace {

// A WireGuard file the import takes; its peer answers nowhere.
const QByteArray wireGuardFile =
    "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.7.0.2/32\n\n"
    "[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\nEndpoint = 127.0.0.1:51820\n"
    "AllowedIPs = 192.168.1.0/24\n";

// A second of silence as a WAVE file: the sound library reads what a file
// holds, whatever its name says.
QByteArray soundFile()
{
    QByteArray wav("RIFF\x24\x00\x01\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x22\x56\x00\x00"
                   "\x44\xac\x00\x00\x02\x00\x10\x00"
                   "data\x00\x00\x01\x00",
                   44);
    wav.append(QByteArray(65536, '\0'));
    return wav;
}

bool mentions(const QList<AccessibleNode>& nodes, const QString& part)
{
    return std::any_of(nodes.cbegin(), nodes.cend(),
                       [&](const AccessibleNode& node) { return node.name.contains(part); });
}

class FileDialogKeyboardRoad;

// A file dialog of the program and the way to it.
struct FileDialogRoad {
    const char* name;
    // Starts the program and goes to the window the dialog is opened from,
    // whose X window it notes as `behind`.
    std::function<void(FileDialogKeyboardRoad&)> reach;
    // What the person does there to bring the dialog.
    std::function<void(FileDialogKeyboardRoad&)> open;
    // The file chosen, in the home folder's "Dokumente", and what it holds.
    const char* file;
    QByteArray content;
    // Whether the window behind shows that the program took the file.
    std::function<bool(const QList<AccessibleNode>&)> taken;
    // Where the focus goes once the dialog went, and stays while the page
    // shows the file (the control the dialog was opened with); none where
    // the page puts something else in its place.
    const char* focusStays;
};

void PrintTo(const FileDialogRoad& road, std::ostream* out)
{
    *out << road.name;
}

class FileDialogKeyboardRoad
    : public KeyboardRoadTest
    , public ::testing::WithParamInterface<std::tuple<FileDialogRoad, bool>> {
public:
    void startRoad() override { startDesktop(std::get<1>(GetParam())); }

    // The first start's wizard, driven to its last step.
    void reachWizardsLastStep()
    {
        QString error;
        ASSERT_TRUE(session.launch(&error, ScreenReader::environment())) << error.toStdString();
        const std::optional<ScreenWindow> window = session.waitForWindow(WizardDriver::title);
        ASSERT_TRUE(window) << "the wizard did not open" << session.diagnostics().toStdString();
        behind = window->id;
        WizardDriver wizard(session, *window);
        ASSERT_TRUE(wizard.waitForStep(0, QStringLiteral("file-dialog-wizard-welcome")));
        ASSERT_TRUE(wizard.clickPrimary());
        ASSERT_TRUE(wizard.waitForStep(1, QStringLiteral("file-dialog-wizard-console")));
        ASSERT_TRUE(wizard.type(sandbox.console().address()));
        ASSERT_TRUE(session.waitFor([&] { return WizardDriver::primaryButton(wizard.picture()).has_value(); }));
        ASSERT_TRUE(wizard.clickPrimary());
        ASSERT_TRUE(wizard.waitForStep(2, QStringLiteral("file-dialog-wizard-key")));
        ASSERT_TRUE(wizard.type(RoadSandbox::apiKey));
        ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
        const std::optional<ScreenWindow> trust = session.waitForWindow(WizardDriver::trustTitle);
        ASSERT_TRUE(trust) << "no trust alert" << session.diagnostics().toStdString();
        ASSERT_TRUE(session.display().focus(trust->id) && session.display().keys({QStringLiteral("Return")}));
        ASSERT_TRUE(wizard.waitForStep(3, QStringLiteral("file-dialog-wizard-cameras")));
        ASSERT_TRUE(wizard.clickPrimary());
        ASSERT_TRUE(wizard.waitForStep(4, QStringLiteral("file-dialog-wizard-triggers")));
        ASSERT_TRUE(wizard.clickPrimary());
        ASSERT_TRUE(wizard.waitForStep(5, QStringLiteral("file-dialog-wizard-travel")));
    }

    // The settings window on the page of the tab `tab`; `more` adds to the
    // profile.
    void reachSettingsPage(const QString& tab, const QJsonObject& more = {})
    {
        ASSERT_NO_FATAL_FAILURE(launch(false, more));
        ASSERT_NO_FATAL_FAILURE(openSettings());
        ASSERT_NO_FATAL_FAILURE(press(tab, QStringLiteral("push button")));
        behind = settings;
    }

    // Opens the dialog, types `path` into its field once it has the
    // keyboard, waits for its list of the files that match, and sends the
    // path with Return; the dialog goes.
    void chooseFile(const FileDialogRoad& road, const QString& path)
    {
        SandboxDisplay& display = session.display();
        ASSERT_TRUE(display.moveTo(away()));
        const QSet<std::uint32_t> before = mappedIds();
        ASSERT_NO_FATAL_FAILURE(road.open(*this));
        std::optional<ScreenWindow> dialog;
        ASSERT_TRUE(session.waitFor([&] {
            dialog = newWindow(before);
            return dialog.has_value();
        })) << "no file dialog came"
            << session.diagnostics().toStdString();
        ASSERT_TRUE(session.waitFor([&] { return display.focusWindow() == dialog->id; }, 20000))
            << "the file dialog did not get the keyboard";
        const QSet<std::uint32_t> withDialog = mappedIds();
        ASSERT_TRUE(display.keys({QStringLiteral("ctrl+a")}));
        ASSERT_TRUE(display.type(path));
        const auto listShows = [&] {
            const QSet<std::uint32_t> shown = mappedIds();
            return std::any_of(shown.cbegin(), shown.cend(),
                               [&](std::uint32_t id) { return !withDialog.contains(id); });
        };
        EXPECT_TRUE(session.waitFor(listShows, 10000)) << "the file dialog showed no list of the files that match";
        listener->forget();
        ASSERT_TRUE(display.keys({QStringLiteral("Return")}));
        ASSERT_TRUE(session.waitFor([&] { return !mappedIds().contains(dialog->id); })) << "the file dialog did not go";
    }

    // The window the dialog is opened from.
    std::uint32_t behind = 0;
};

const FileDialogRoad fileDialogRoads[] = {
    {"SoundLibraryMp3", [](FileDialogKeyboardRoad& test) { test.reachSettingsPage(QStringLiteral("Ton")); },
     // From the keyboard: Tab to the link and Space.
     [](FileDialogKeyboardRoad& test) {
         ASSERT_NO_FATAL_FAILURE(test.tabTo(QStringLiteral("MP3 hinzufügen …")));
         ASSERT_TRUE(test.session.display().keys({QStringLiteral("space")}));
     },
     "Klingelton.mp3", soundFile(),
     [](const QList<AccessibleNode>& nodes) { return mentions(nodes, QStringLiteral("Klingelton")); },
     "MP3 hinzufügen …"},
    {"WizardWireGuardFile", [](FileDialogKeyboardRoad& test) { test.reachWizardsLastStep(); },
     [](FileDialogKeyboardRoad& test) { test.press(QStringLiteral("WireGuard-Datei hier ablegen")); }, "unterwegs.conf",
     wireGuardFile,
     [](const QList<AccessibleNode>& nodes) { return mentions(nodes, QStringLiteral("Gegenstelle: 127.0.0.1:51820")); },
     nullptr},
    // A tunnel set up with another file, whose file is replaced.
    {"ReplacedWireGuardFile",
     [](FileDialogKeyboardRoad& test) {
         const QJsonObject tunnel{{QStringLiteral("config"), QString::fromLatin1(wireGuardFile)},
                                  {QStringLiteral("endpoint"), QStringLiteral("127.0.0.1:51820")}};
         test.reachSettingsPage(QStringLiteral("Unterwegs"), {{QStringLiteral("tunnel"), tunnel}});
     },
     [](FileDialogKeyboardRoad& test) {
         const std::optional<AccessibleNode> replace = test.road.reader().waitFor(QStringLiteral("Ersetzen …"));
         ASSERT_TRUE(replace.has_value()) << ScreenReader::describe(test.road.reader().read()).toStdString();
         test.road.reader().readMenuAt(replace->centre(), 1, QStringLiteral("Datei auswählen …"));
     },
     "unterwegs.conf", wireGuardFile,
     [](const QList<AccessibleNode>& nodes) { return mentions(nodes, QStringLiteral("unterwegs.conf")); }, nullptr},
};

} // namespace

TEST_P(FileDialogKeyboardRoad, AfterAFileIsChosenTheWindowBehindHasTheKeyboardAsSeenAndHeard)
{
    const FileDialogRoad& dialog = std::get<0>(GetParam());
    const QString folder = session.sandbox().home() + QStringLiteral("/Dokumente");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QLatin1Char('/') + QString::fromUtf8(dialog.file);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(dialog.content) == dialog.content.size());
    file.close();

    ASSERT_NO_FATAL_FAILURE(dialog.reach(*this));
    ASSERT_NO_FATAL_FAILURE(listenAsAScreenReader());
    ASSERT_NO_FATAL_FAILURE(chooseFile(dialog, path));
    QList<AccessibleNode> seen;
    EXPECT_TRUE(road.reader().waitUntil(dialog.taken, &seen))
        << "the program did not take the file:" << ScreenReader::describe(seen).toStdString();
    if (dialog.focusStays != nullptr) {
        // Long enough for the focus to wander, as it did within a quarter
        // of a second.
        session.waitFor([] { return false; }, 3000);
        const QStringList heard = focusHeard();
        const QString stays = QString::fromUtf8(dialog.focusStays);
        const qsizetype back = heard.indexOf(stays);
        EXPECT_TRUE(back >= 0 && back == heard.size() - 1)
            << "the reader did not hear the focus come back to \"" << dialog.focusStays
            << "\" and stay there; after the dialog it heard: " << heard.join(u", ").toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(expectKeyboardShownIn(behind));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, FileDialogKeyboardRoad,
                         ::testing::Combine(::testing::ValuesIn(fileDialogRoads), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FileDialogRoad, bool>>& road) {
                             return std::string(std::get<0>(road.param).name) +
                                    (std::get<1>(road.param) ? "UnderAWindowManager" : "WithoutAWindowManager");
                         });
