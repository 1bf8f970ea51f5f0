// A first start of the real application: with nothing configured it opens
// the set-up wizard, which a person drives with the keyboard against a
// loopback console (address typed in, key, the certificate confirmed, two of
// three cameras, their detections) to the end; an event of the console then
// opens a popup for a chosen camera. Return goes where a person expects it:
// not to a greyed "Verbinden", and to a focused link or drop zone on the
// last page.

#include "DesktopRoad.h"
#include "ReadRoadTest.h"
#include "RoadSandbox.h"
#include "ScreenReader.h"
#include "Support/BusListener.h"
#include "VideoProbe.h"
#include "WizardDriver.h"

#include "Services/Secrets/KeychainStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

const QByteArray apiKey = "e2e-wizard-key";

// A window of `shown` that is not among `before` and is no panel (a file
// dialog, the guide).
std::optional<ScreenWindow> windowNotAmong(const QList<ScreenWindow>& shown, const QList<ScreenWindow>& before)
{
    for (const ScreenWindow& window : shown) {
        const bool known =
            std::any_of(before.begin(), before.end(), [&](const ScreenWindow& old) { return old.id == window.id; });
        if (!known && !window.isPanel())
            return window;
    }
    return std::nullopt;
}

// The camera entries the application stored: console camera id → the
// stored names of its triggers.
QMap<QString, QStringList> storedEntries(const QString& configHome)
{
    QSettings defaults(configHome + QStringLiteral("/nevrel/defaults.ini"), QSettings::IniFormat);
    const QJsonObject settings =
        QJsonDocument::fromJson(defaults.value(QStringLiteral("nevrel.settings")).toByteArray()).object();
    QMap<QString, QStringList> entries;
    for (const QJsonValue& value : settings.value(QStringLiteral("mappings")).toArray()) {
        const QJsonObject entry = value.toObject();
        QStringList triggers;
        for (const QJsonValue& trigger : entry.value(QStringLiteral("triggers")).toArray())
            triggers.append(trigger.toString());
        triggers.sort();
        entries.insert(entry.value(QStringLiteral("protectCameraId")).toString(), triggers);
    }
    return entries;
}

// Lets `wait` milliseconds pass in which nothing may happen; false when
// `happened` came true meanwhile.
bool nothingWithin(const std::function<bool()>& happened, int wait)
{
    return !AppSession::waitFor(happened, wait);
}

// The middle of "Zurück", the button left of the accent one: the dark
// letters on the accent button's lines, left of its left edge.
std::optional<QPoint> backButton(const QImage& picture)
{
    const std::optional<QPoint> main = WizardDriver::primaryButton(picture);
    if (!main)
        return std::nullopt;
    const auto isAccent = [](QRgb pixel) {
        const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
        return b > 180 && b - r > 90 && b - g > 100 && r < 130;
    };
    // The accent's left edge: where its fill ends, going left on the lines
    // around the middle (the middle itself may pass through its text).
    int left = main->x();
    for (int y = main->y() - 12; y <= main->y() + 12; ++y) {
        if (!isAccent(picture.pixel(main->x() - 40, y)))
            continue;
        int x = main->x() - 40;
        while (x > 0 && isAccent(picture.pixel(x - 1, y)))
            --x;
        left = std::min(left, x);
    }
    int first = -1;
    int last = -1;
    for (int y = main->y() - 8; y <= main->y() + 8; ++y) {
        for (int x = std::max(0, left - 160); x < left - 6; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 3 * 140) {
                first = first < 0 ? x : std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    if (first < 0)
        return std::nullopt;
    return QPoint((first + last) / 2, main->y());
}

class WizardRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        const RoadSandbox::Options options{
            .cameras = {{QStringLiteral("cam-garden"),
                         QStringLiteral("Garten"),
                         {QStringLiteral("person"), QStringLiteral("vehicle")}},
                        {QStringLiteral("cam-yard"), QStringLiteral("Hof"), {QStringLiteral("person")}},
                        {QStringLiteral("cam-drive"), QStringLiteral("Einfahrt"), {QStringLiteral("vehicle")}}},
            .liveStream = true};
        QString error;
        ASSERT_TRUE(sandbox.start(options, &error)) << error.toStdString();
    }

    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
};

TEST_F(WizardRoadTest, FirstStartRunsTheWizardToAWorkingPopup)
{
    QString error;
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();
    const std::optional<ScreenWindow> window = session.waitForWindow(WizardDriver::title);
    ASSERT_TRUE(window) << "the wizard did not open" << session.diagnostics().toStdString();
    WizardDriver wizard(session, *window);
    const QString firstStart = QStringLiteral("Nothing is configured yet");
    session.waitFor([&] { return !session.app().linesWith(firstStart).isEmpty(); }, 10000);
    EXPECT_EQ(session.app().linesWith(firstStart).size(), 1)
        << "a first start says once why the wizard opens" << session.diagnostics().toStdString();

    ASSERT_TRUE(wizard.waitForStep(0, QStringLiteral("wizard-1-welcome")));
    ASSERT_TRUE(wizard.clickPrimary()) << "no button on the welcome page";

    // The console's address typed in (discovery finds nothing in the
    // test's private network); the address field has the focus already.
    ASSERT_TRUE(wizard.waitForStep(1, QStringLiteral("wizard-2-console")));
    ASSERT_TRUE(wizard.type(console.address()));
    ASSERT_TRUE(session.waitFor([&] { return WizardDriver::primaryButton(wizard.picture()).has_value(); }));
    AppSession::saveScreenshot(wizard.picture(), QStringLiteral("wizard-3-console-address"));
    ASSERT_TRUE(wizard.clickPrimary());

    // The key, sent with Return; the certificate is shown first and the key
    // goes out only once it is confirmed.
    ASSERT_TRUE(wizard.waitForStep(2, QStringLiteral("wizard-4-key")));
    ASSERT_TRUE(wizard.type(QString::fromLatin1(apiKey)));
    ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
    const std::optional<ScreenWindow> trust = session.waitForWindow(WizardDriver::trustTitle);
    ASSERT_TRUE(trust) << "no trust alert" << session.diagnostics().toStdString();
    // Mapped is not yet painted: the alert is pictured once it has settled
    // into something else than the wizard below it.
    const QImage below = wizard.picture().copy(trust->frame.translated(-window->frame.topLeft()));
    QImage alert;
    session.waitFor(
        [&] {
            const QImage previous = alert;
            alert = session.grab(*trust);
            return alert != below && alert == previous;
        },
        10000);
    AppSession::saveScreenshot(alert, QStringLiteral("wizard-5-trust"));
    EXPECT_EQ(console.requestsWithKey(apiKey), 0) << "the key went out before the certificate was confirmed";
    ASSERT_TRUE(session.display().focus(trust->id) && session.display().keys({QStringLiteral("Return")}));
    ASSERT_TRUE(session.waitFor([&] { return console.requestsWithKey(apiKey) > 0; }))
        << "the key was not checked after the confirmation" << session.diagnostics().toStdString();

    // Cameras: all three connected ones come chosen; the driveway is
    // switched off.
    ASSERT_TRUE(wizard.waitForStep(3, QStringLiteral("wizard-6-cameras")));
    QImage page = wizard.picture();
    const QList<QPoint> tiles = WizardDriver::cameraTiles(page);
    ASSERT_EQ(tiles.size(), 3) << "camera tiles seen";
    ASSERT_TRUE(wizard.click(tiles[2]));
    ASSERT_TRUE(session.waitFor([&] { return wizard.picture() != page; }));
    AppSession::saveScreenshot(wizard.picture(), QStringLiteral("wizard-7-cameras-picked"));
    ASSERT_TRUE(wizard.clickPrimary());

    // Detections of the first camera: the ones the console has switched on
    // come on (person first, vehicle second); vehicle is switched off.
    ASSERT_TRUE(wizard.waitForStep(4, QStringLiteral("wizard-8-triggers")));
    page = wizard.picture();
    const QList<QPoint> chips = WizardDriver::onChips(page);
    ASSERT_GE(chips.size(), 2) << "detection chips switched on";
    ASSERT_TRUE(wizard.click(chips[1]));
    ASSERT_TRUE(session.waitFor([&] { return WizardDriver::onChips(wizard.picture()).size() == chips.size() - 1; }));
    AppSession::saveScreenshot(wizard.picture(), QStringLiteral("wizard-9-triggers-picked"));
    ASSERT_TRUE(wizard.clickPrimary());

    // The pages after the detections (away from home, and whatever the
    // tunnel brings) are left with their accent button, or skipped when
    // that button wants a file.
    for (int round = 0; round < 4 && wizard.isOpen(); ++round) {
        AppSession::saveScreenshot(wizard.picture(), QStringLiteral("wizard-10-after-triggers-%1").arg(round));
        ASSERT_TRUE(wizard.leavePage()) << "stuck on step " << WizardDriver::step(wizard.picture()).value_or(-1)
                                        << session.diagnostics().toStdString();
    }
    ASSERT_FALSE(wizard.isOpen()) << "the wizard did not close" << session.diagnostics().toStdString();

    const QMap<QString, QStringList> stored = storedEntries(session.sandbox().configHome());
    EXPECT_EQ(stored.keys(), QStringList({QStringLiteral("cam-garden"), QStringLiteral("cam-yard")}));
    EXPECT_TRUE(stored.value(QStringLiteral("cam-garden")).contains(QStringLiteral("person")));
    EXPECT_FALSE(stored.value(QStringLiteral("cam-garden")).contains(QStringLiteral("vehicle")));
    EXPECT_TRUE(stored.value(QStringLiteral("cam-yard")).contains(QStringLiteral("person")));

    // The application now listens to the console: an event of the garden
    // camera opens its popup.
    ASSERT_TRUE(session.waitFor([&] { return console.openEventSockets() == 1; }))
        << "no event stream after the wizard" << session.diagnostics().toStdString();
    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("smartDetectZone"), {QStringLiteral("person")});
    QList<ScreenWindow> panels;
    ASSERT_TRUE(session.waitFor([&] {
        panels = session.display().mappedPanels();
        return !panels.isEmpty();
    })) << "no popup"
        << session.diagnostics().toStdString();
    EXPECT_EQ(panels.size(), 1);
    QImage before;
    QImage now;
    const bool live = session.waitFor([&] {
        before = now;
        now = session.grab(panels.constFirst());
        return VideoProbe::showsColourBars(now) && VideoProbe::differs(before, now);
    });
    AppSession::saveScreenshot(now, QStringLiteral("wizard-11-popup"));
    EXPECT_TRUE(live) << "the popup shows no moving video" << session.diagnostics().toStdString();
    EXPECT_FALSE(session.app().log().contains(QString::fromLatin1(apiKey))) << "the API key appeared in the log";
}

// A first start on a desktop where no keyring service runs and the bus has
// none to start. The key page says so, in the words the rest of the program
// uses, before the certificate, the cameras and the rest are walked
// through, and holds there; the person starts GNOME Keyring, and the wizard
// goes on by itself and ends with the key in the keyring.
using NoKeyringServiceWizardRoadTest = ReadRoadTest;

TEST_F(NoKeyringServiceWizardRoadTest, TheKeyPageSaysSoAndGoesOnOnceAKeyringServiceIsStarted)
{
    LoopbackConsole& console = sandbox.console();
    QString error;
    ASSERT_TRUE(sandbox.start({.cameras = {RoadSandbox::garden}, .keyringOnDemand = false}, &error))
        << error.toStdString();
    ASSERT_TRUE(session.sandbox().stopKeyring(&error)) << error.toStdString();
    ASSERT_TRUE(session.launch(&error, ScreenReader::environment())) << error.toStdString();
    const std::optional<ScreenWindow> window = session.waitForWindow(WizardDriver::title, 120000);
    ASSERT_TRUE(window) << "the wizard did not open" << session.diagnostics().toStdString();
    WizardDriver wizard(session, *window);
    const ScreenReader& reader = road.reader();

    ASSERT_TRUE(wizard.waitForStep(0, QStringLiteral("wizard-no-keyring-1-welcome"), 120000));
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(1, QStringLiteral("wizard-no-keyring-2-console"), 120000));
    ASSERT_TRUE(wizard.type(console.address()));
    ASSERT_TRUE(session.waitFor([&] { return WizardDriver::primaryButton(wizard.picture()).has_value(); }));
    ASSERT_TRUE(wizard.clickPrimary());

    // The key, sent with Return: the page says that no keyring service runs
    // and what to start, and goes no further.
    ASSERT_TRUE(wizard.waitForStep(2, QStringLiteral("wizard-no-keyring-3-key"), 120000));
    ASSERT_TRUE(wizard.type(QString::fromLatin1(apiKey)));
    ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
    const auto saysMissing = [](const QList<AccessibleNode>& nodes) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [](const AccessibleNode& node) {
            return node.name.contains(QStringLiteral("Es läuft kein Schlüsselbund-Dienst")) &&
                   node.name.contains(QStringLiteral("Paket „gnome-keyring“"));
        });
    };
    QList<AccessibleNode> page;
    EXPECT_TRUE(reader.waitUntil(saysMissing, &page, 60000))
        << "the key page shows:" << ScreenReader::describe(page).toStdString() << session.diagnostics().toStdString();
    AppSession::saveScreenshot(wizard.picture(), QStringLiteral("wizard-no-keyring-4-hint"));
    EXPECT_FALSE(
        session.waitFor([&] { return session.display().mappedWindow(WizardDriver::trustTitle).has_value(); }, 5000))
        << "the wizard went on to the certificate with nowhere to keep the key";
    EXPECT_EQ(WizardDriver::step(wizard.picture()), 2);
    EXPECT_EQ(console.requestsWithKey(apiKey), 0);
    ASSERT_FALSE(HasFailure());

    // The person starts the keyring (its login keyring unlocked at its
    // start, as a desktop's login does). Nothing is pressed in the wizard:
    // it goes on to the certificate.
    ASSERT_TRUE(session.sandbox().startKeyring(&error)) << error.toStdString();
    const std::optional<ScreenWindow> trust = session.waitForWindow(WizardDriver::trustTitle, 120000);
    ASSERT_TRUE(trust) << "the wizard did not go on once the keyring service ran"
                       << session.diagnostics().toStdString();
    EXPECT_FALSE(saysMissing(reader.read())) << "the hint stayed";
    ASSERT_TRUE(session.display().focus(trust->id) && session.display().keys({QStringLiteral("Return")}));
    ASSERT_TRUE(wizard.waitForStep(3, QStringLiteral("wizard-no-keyring-5-cameras"), 120000));
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(4, QStringLiteral("wizard-no-keyring-6-triggers"), 120000));
    ASSERT_TRUE(wizard.clickPrimary());
    for (int round = 0; round < 4 && wizard.isOpen(); ++round) {
        ASSERT_TRUE(wizard.leavePage()) << "stuck on step " << WizardDriver::step(wizard.picture()).value_or(-1)
                                        << session.diagnostics().toStdString();
    }
    ASSERT_FALSE(wizard.isOpen()) << "the wizard did not close" << session.diagnostics().toStdString();

    // The key is in the keyring, and the program uses it.
    const std::optional<QJsonObject> vault = road.vaultInKeyring();
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ(vault->value(KeychainStore::apiKeyService).toObject().value(KeychainStore::defaultAccount).toString(),
              QString::fromLatin1(apiKey));
    EXPECT_TRUE(session.waitFor([&] { return console.openEventSockets() == 1; }, 120000))
        << "no event stream after the wizard" << session.diagnostics().toStdString();
}

// Return in the key field while "Verbinden" is greyed (the field empty, or
// holding blanks alone, which are no key) does nothing: no certificate
// question, no request to the console, no "abgelehnt", before the
// certificate was confirmed and after. On the last page, Return presses
// the focused "WireGuard-Datei hier ablegen" (its file dialog opens) and
// "Ausführliche Anleitung öffnen" (the guide opens) and leaves the wizard
// open.
TEST_F(WizardRoadTest, ReturnPressesOnlyWhatCanBePressedAndTheFocusedButtonOrLink)
{
    QString error;
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();
    const std::optional<ScreenWindow> window = session.waitForWindow(WizardDriver::title);
    ASSERT_TRUE(window) << "the wizard did not open" << session.diagnostics().toStdString();
    WizardDriver wizard(session, *window);
    ASSERT_TRUE(wizard.waitForStep(0, QStringLiteral("wizard-return-1-welcome")));
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(1, QStringLiteral("wizard-return-2-console")));
    ASSERT_TRUE(wizard.type(console.address()));
    ASSERT_TRUE(session.waitFor([&] { return WizardDriver::primaryButton(wizard.picture()).has_value(); }));
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(2, QStringLiteral("wizard-return-3-key")));

    // The field has the focus and holds nothing: "Verbinden" is greyed (no
    // accent button), and Return leaves it so.
    const auto requests = [&] { return console.server().requests().size(); };
    const auto trustAsked = [&] { return session.display().mappedWindow(WizardDriver::trustTitle).has_value(); };
    const auto keyPageQuiet = [&](const char* when) {
        const qsizetype before = requests();
        EXPECT_FALSE(WizardDriver::primaryButton(wizard.picture()).has_value()) << when << ": Verbinden is not greyed";
        ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
        EXPECT_TRUE(nothingWithin([&] { return trustAsked() || requests() != before; }, 4000))
            << when << ": Return in the empty field " << (trustAsked() ? "asked about the certificate" : "") << " sent "
            << requests() - before << " request(s) to the console";
        EXPECT_EQ(WizardDriver::step(wizard.picture()), 2) << when;
        AppSession::saveScreenshot(wizard.picture(), QStringLiteral("wizard-return-4-empty-%1").arg(when));
        // An alert that came anyway is answered, so that the road goes on.
        if (trustAsked()) {
            const std::optional<ScreenWindow> trust = session.display().mappedWindow(WizardDriver::trustTitle);
            session.display().focus(trust->id);
            session.display().keys({QStringLiteral("Escape")});
            session.waitFor([&] { return !trustAsked(); });
        }
    };
    keyPageQuiet("first-contact");

    // Blanks alone are no key either. They are taken out again: a key
    // typed after them would be another key.
    ASSERT_TRUE(wizard.type(QStringLiteral("   ")));
    AppSession::waitFor([&] { return WizardDriver::primaryButton(wizard.picture()).has_value(); }, 3000);
    keyPageQuiet("blanks");
    ASSERT_TRUE(wizard.press({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));

    // The key typed and sent; the certificate confirmed.
    ASSERT_TRUE(wizard.type(QString::fromLatin1(apiKey)));
    ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
    const std::optional<ScreenWindow> trust = session.waitForWindow(WizardDriver::trustTitle);
    ASSERT_TRUE(trust) << "no trust alert" << session.diagnostics().toStdString();
    ASSERT_TRUE(session.display().focus(trust->id) && session.display().keys({QStringLiteral("Return")}));
    ASSERT_TRUE(wizard.waitForStep(3, QStringLiteral("wizard-return-5-cameras")));

    // Back on the key page with the certificate now trusted, the key is
    // taken out of the field: Return again sends nothing.
    const std::optional<QPoint> back = backButton(wizard.picture());
    ASSERT_TRUE(back) << "no Zurück beside the main button";
    ASSERT_TRUE(wizard.click(*back));
    ASSERT_TRUE(wizard.waitForStep(2, QStringLiteral("wizard-return-6-key-again")));
    ASSERT_TRUE(wizard.press({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    ASSERT_TRUE(session.waitFor([&] { return !WizardDriver::primaryButton(wizard.picture()).has_value(); }))
        << "Verbinden stayed usable with the field emptied";
    keyPageQuiet("trusted");

    // The key again: straight to the cameras, the detections and the last
    // page.
    ASSERT_TRUE(wizard.type(QString::fromLatin1(apiKey)));
    ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
    ASSERT_TRUE(wizard.waitForStep(3, QStringLiteral("wizard-return-7-cameras")));
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(4, QStringLiteral("wizard-return-8-triggers")));
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(5, QStringLiteral("wizard-return-9-travel")));

    // Tab goes to the drop zone; Return there opens the file dialog, and the
    // wizard stays. Escape closes the dialog again.
    const QList<ScreenWindow> windowsBefore = session.display().mappedWindows();
    const auto guide = [&] { return windowNotAmong(session.display().mappedWindows(), windowsBefore); };
    ASSERT_TRUE(wizard.press({QStringLiteral("Tab")}));
    ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
    ASSERT_TRUE(session.waitFor([&] { return guide().has_value() || !wizard.isOpen(); }, 15000));
    ASSERT_TRUE(wizard.isOpen()) << "Return on the drop zone ended the wizard" << session.diagnostics().toStdString();
    const std::optional<ScreenWindow> files = guide();
    ASSERT_TRUE(files) << "Return on the drop zone opened nothing";
    AppSession::saveScreenshot(session.grab(*files), QStringLiteral("wizard-return-10-file-dialog"));
    ASSERT_TRUE(session.display().focus(files->id) && session.display().keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(session.waitFor([&] { return !guide().has_value(); })) << "the file dialog did not close";
    EXPECT_EQ(WizardDriver::step(wizard.picture()), 5);

    // The closed dialog leaves the keys on the drop zone; Tab goes on to
    // the guide link, and Return there opens the guide.
    ASSERT_TRUE(wizard.press({QStringLiteral("Tab")}));
    ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
    ASSERT_TRUE(session.waitFor([&] { return guide().has_value() || !wizard.isOpen(); }, 15000));
    ASSERT_TRUE(wizard.isOpen()) << "Return on the guide link ended the wizard" << session.diagnostics().toStdString();
    const std::optional<ScreenWindow> opened = guide();
    ASSERT_TRUE(opened) << "Return on the guide link opened nothing";
    QImage sheet;
    session.waitFor(
        [&] {
            const QImage previous = sheet;
            sheet = session.grab(*opened);
            return !sheet.isNull() && sheet == previous;
        },
        10000);
    AppSession::saveScreenshot(sheet, QStringLiteral("wizard-return-11-guide"));
    // The guide's own Return closes it; the wizard is still on its last page.
    ASSERT_TRUE(session.display().focus(opened->id) && session.display().keys({QStringLiteral("Return")}));
    ASSERT_TRUE(session.waitFor([&] { return !guide().has_value(); })) << "the guide did not close";
    EXPECT_TRUE(wizard.isOpen());
    EXPECT_EQ(WizardDriver::step(wizard.picture()), 5);
    ASSERT_TRUE(wizard.leavePage());
    // It may still be on its way out when its page is seen to change.
    EXPECT_TRUE(session.waitFor([&] { return !wizard.isOpen(); }))
        << "the wizard did not close" << session.diagnostics().toStdString();
}

// The wizard as a screen reader follows it, the keyboard's focus and the
// changes it is told as they happen, against a console with three
// cameras.
class WizardReadRoadTest : public ReadRoadTest {
protected:
    void startRoad() override
    {
        QString error;
        ASSERT_TRUE(sandbox.start({.cameras = {RoadSandbox::garden, RoadSandbox::yard, RoadSandbox::pool}}, &error))
            << error.toStdString();
    }

    // Waits until the focus that a screen reader follows is on a node it
    // names `name` (any name, when empty).
    void expectFocusNamed(const QString& name, const char* where)
    {
        std::optional<AccessibleNode> focus;
        const bool named = session.waitFor(
            [&] {
                focus = road.reader().focused();
                return focus && !focus->name.isEmpty() && (name.isEmpty() || focus->name == name);
            },
            20000);
        EXPECT_TRUE(named)
            << where << ": a screen reader hears "
            << (focus ? (focus->role + QStringLiteral(" \"") + focus->name + QStringLiteral("\"")).toStdString()
                      : std::string("no focus at all"))
            << (name.isEmpty() ? std::string() : ", not \"" + name.toStdString() + "\"");
    }
};

// Wherever the wizard puts the keyboard's focus (its opening, each step,
// the guide), a screen reader names what has it: a page without a field by
// its heading. On the detections' step, each change of camera with the
// arrow keys is told once, by the live segment of the switcher that keeps
// the focus, and the chips that come with the camera are not told as
// changed.
TEST_F(WizardReadRoadTest, TheFocusIsOnSomethingNamedAndACameraChangeIsToldOnce)
{
    QString error;
    ASSERT_TRUE(session.launch(&error, ScreenReader::environment())) << error.toStdString();
    const std::optional<ScreenWindow> window = session.waitForWindow(WizardDriver::title, 60000);
    ASSERT_TRUE(window) << "the wizard did not open" << session.diagnostics().toStdString();
    WizardDriver wizard(session, *window);
    LoopbackConsole& console = sandbox.console();

    ASSERT_TRUE(wizard.waitForStep(0, QStringLiteral("wizard-read-1-welcome"), 60000));
    expectFocusNamed(QStringLiteral("Willkommen bei Nevrel"), "the opened wizard");
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(1, QStringLiteral("wizard-read-2-console")));
    expectFocusNamed({}, "the console step");
    ASSERT_TRUE(wizard.type(console.address()));
    ASSERT_TRUE(session.waitFor([&] { return WizardDriver::primaryButton(wizard.picture()).has_value(); }));
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(2, QStringLiteral("wizard-read-3-key")));
    expectFocusNamed({}, "the key step");
    ASSERT_TRUE(wizard.type(RoadSandbox::apiKey));
    ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
    const std::optional<ScreenWindow> trust = session.waitForWindow(WizardDriver::trustTitle);
    ASSERT_TRUE(trust) << "no trust alert" << session.diagnostics().toStdString();
    ASSERT_TRUE(session.display().focus(trust->id) && session.display().keys({QStringLiteral("Return")}));

    ASSERT_TRUE(wizard.waitForStep(3, QStringLiteral("wizard-read-4-cameras")));
    expectFocusNamed(QStringLiteral("Welche Kameras sollen sich melden?"), "the cameras step");
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(4, QStringLiteral("wizard-read-5-triggers")));
    expectFocusNamed(QStringLiteral("Wann soll sich welche Kamera melden?"), "the detections step");

    // Tab takes the focus to the switcher, on the first camera.
    const QString switcher = QStringLiteral("Kamera");
    const QStringList cameras{QStringLiteral("Garten"), QStringLiteral("Hof"), QStringLiteral("Pool")};
    ASSERT_TRUE(wizard.press({QStringLiteral("Tab")}));
    expectFocusNamed({}, "Tab on the detections step");
    const std::optional<AccessibleNode> onSwitcher = road.reader().focused();
    ASSERT_TRUE(onSwitcher && (onSwitcher->name == switcher || onSwitcher->name == cameras[0]))
        << "Tab went to \"" << (onSwitcher ? onSwitcher->name : QString()).toStdString() << "\"";

    QProcessEnvironment environment = session.sandbox().environment();
    environment.insert(ScreenReader::environment());
    BusListener bus({QStringLiteral("object:state-changed:selected"), QStringLiteral("object:state-changed:focused"),
                     QStringLiteral("object:state-changed:checked"),
                     QStringLiteral("object:property-change:accessible-name")},
                    session.app().pid(), environment);
    ASSERT_TRUE(bus.listening()) << "no listener on the bus:" << bus.describe().toStdString();
    const QString button = QStringLiteral("push button");
    const struct Change {
        const char* key;
        int to;
    } changes[] = {{"Right", 1}, {"Right", 2}, {"Left", 1}};
    for (const Change& change : changes) {
        const QString chosen = cameras[change.to];
        SCOPED_TRACE(chosen.toStdString());
        bus.forget();
        ASSERT_TRUE(wizard.press({QString::fromLatin1(change.key)}));
        // The page shows the chosen camera's detections.
        QList<AccessibleNode> page;
        EXPECT_TRUE(road.reader().waitUntil(
            [&](const QList<AccessibleNode>& nodes) {
                return DesktopRoad::says(nodes, QStringLiteral("Tippe an, was bei ") + chosen +
                                                    QStringLiteral(" ein Popup auslöst. Zu sehen ist, was in "
                                                                   "Protect für diese Kamera eingeschaltet ist."));
            },
            &page))
            << "the page shows:" << ScreenReader::describe(page).toStdString();
        // Whatever comes late is heard too.
        AppSession::waitFor([] { return false; }, 3000);
        const QList<HeardEvent> heard = bus.heard();
        const std::string told = bus.describe().toStdString();
        const auto count = [&](const std::function<bool(const HeardEvent&)>& which) {
            return std::count_if(heard.cbegin(), heard.cend(), which);
        };
        EXPECT_EQ(count([](const HeardEvent& e) { return e.event.endsWith(QStringLiteral(":selected")) && e.detail; }),
                  1)
            << "a change is told selected once; heard:" << told;
        EXPECT_EQ(count([&](const HeardEvent& e) {
                      return e.event.endsWith(QStringLiteral(":selected")) && e.detail && e.role == button &&
                             e.name == chosen;
                  }),
                  1)
            << "the chosen segment is not told selected; heard:" << told;
        EXPECT_EQ(count([](const HeardEvent& e) { return e.role == QStringLiteral("gone"); }), 0)
            << "told by nodes that had gone; heard:" << told;
        EXPECT_EQ(count([&](const HeardEvent& e) {
                      return e.event.endsWith(QStringLiteral(":focused")) && e.detail &&
                             (e.role != button || e.name != chosen);
                  }),
                  0)
            << "the focus went elsewhere than the chosen segment; heard:" << told;
        EXPECT_EQ(count([](const HeardEvent& e) {
                      return e.event.endsWith(QStringLiteral(":checked")) ||
                             e.event.endsWith(QStringLiteral("accessible-name"));
                  }),
                  0)
            << "something was told as changed that nobody touched; heard:" << told;
    }
    const std::optional<AccessibleNode> stayed = road.reader().focused();
    EXPECT_TRUE(stayed && (stayed->name == switcher || stayed->name == cameras[1]))
        << "the focus left the switcher for \"" << (stayed ? stayed->name : QString()).toStdString() << "\"";

    // The last step, and its guide.
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(5, QStringLiteral("wizard-read-6-travel")));
    expectFocusNamed(QStringLiteral("Auch unterwegs?"), "the last step");
    const QList<ScreenWindow> windowsBefore = session.display().mappedWindows();
    const auto opened = [&] { return windowNotAmong(session.display().mappedWindows(), windowsBefore); };
    ASSERT_TRUE(wizard.press({QStringLiteral("Tab"), QStringLiteral("Tab")}));
    ASSERT_TRUE(wizard.press({QStringLiteral("Return")}));
    std::optional<ScreenWindow> guide;
    ASSERT_TRUE(session.waitFor([&] {
        guide = opened();
        return guide.has_value();
    })) << "the guide did not open"
        << session.diagnostics().toStdString();
    expectFocusNamed(QStringLiteral("WireGuard einrichten"), "the guide");
    ASSERT_TRUE(session.display().focus(guide->id) && session.display().keys({QStringLiteral("Return")}));
    ASSERT_TRUE(session.waitFor([&] { return !opened().has_value(); })) << "the guide did not close";
    ASSERT_TRUE(wizard.leavePage());
    // It may still be on its way out when its page is seen to change.
    EXPECT_TRUE(session.waitFor([&] { return !wizard.isOpen(); }))
        << "the wizard did not close" << session.diagnostics().toStdString();
}

} // namespace
