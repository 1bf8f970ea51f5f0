/*
 * Drives the page of the general tab as a person would: makePage() builds it on the harness, QTest
 * clicks its buttons, and the tests read labels, dots and hidden states back from parts(). Alerts
 * and file panels are scripted through dialogs, so answers, openPath or savePath have to be set
 * before the click; answers holds the button index for one alert after the other, and shown keeps
 * the alerts in order. An alert may appear after the click has returned, so tests wait for it with
 * TestEventLoop. The clipboard test works on the application's own clipboard.
 */
#include "GeneralTabPageTest.h"
#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "WidgetTestApp.h"

#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/DurationField.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/StatusDot.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Settings/GeneralTab.h"
#include "Views/Settings/SystemClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using GeneralTabTest = GeneralTabPageTest;

// Lets pending layout requests run, so sections just shown have their size.
void layOut()
{
    // Layout requests go first and the remaining events after them. QTest::mouseClick() aims at
    // the middle of a widget, so a click on a part just shown needs its final size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(GeneralTabTest, ConsoleCardShowsTheConsoleAndItsErrorWithTheTrustRow)
{
    h.configureConsole(QStringLiteral("192.168.1.1"));
    h.settings->setProtectConsoleName(QStringLiteral("Haus"));
    auto page = makePage();
    const auto& parts = page->parts();
    EXPECT_EQ(parts.consoleText->text(), QStringLiteral("Haus · 192.168.1.1"));
    // Name and error text can hold characters that look like markup. A label left to guess the
    // format would render <b>Fremdtext</b> in bold, so both labels are fixed to plain text.
    EXPECT_EQ(parts.consoleText->textFormat(), Qt::PlainText);
    EXPECT_EQ(parts.setupButton->text(), QStringLiteral("Ändern …"));
    EXPECT_EQ(parts.apiKeyText->text(), QStringLiteral("im Schlüsselbund"));
    EXPECT_TRUE(parts.errorSection->isHidden());
    EXPECT_EQ(parts.consoleDot->currentColour(), ThemeResolver::systemRed(parts.consoleDot));

    h.console.setError(QStringLiteral("<b>Fremdtext</b>"));
    EXPECT_FALSE(parts.errorSection->isHidden());
    EXPECT_EQ(parts.errorText->text(), QStringLiteral("<b>Fremdtext</b>"));
    EXPECT_EQ(parts.errorText->textFormat(), Qt::PlainText);
    EXPECT_TRUE(parts.trustRow->isHidden());
    EXPECT_EQ(parts.consoleDot->currentColour(), ThemeResolver::systemOrange(parts.consoleDot));

    h.console.setError(GeneralTabModel::certificateChangedText);
    EXPECT_FALSE(parts.trustRow->isHidden());
    EXPECT_EQ(parts.trustButton->text(), QStringLiteral("Neuem Zertifikat vertrauen"));
}

TEST_F(GeneralTabTest, CertificateAlertTrustsOnlyWhenConfirmed)
{
    h.configureConsole();
    h.console.setError(GeneralTabModel::certificateChangedText);
    auto page = makePage();
    // Index 0 is the button that trusts, as the titles below show. In the import confirmation
    // index 0 cancels, so an index cannot be carried over from one alert to another.
    dialogs.answers = {0};
    QTest::mouseClick(page->parts().trustButton, Qt::LeftButton);
    // The probe is still running when the click returns, and the button is off meanwhile, so a
    // second click cannot start another.
    EXPECT_FALSE(page->parts().trustButton->isEnabled());
    EXPECT_EQ(page->parts().trustButton->text(), QStringLiteral("Prüfe …"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !dialogs.shown.isEmpty(); }));
    const SettingsDialogs::Alert& alert = dialogs.shown.first();
    EXPECT_EQ(alert.title, QStringLiteral("Neuem Zertifikat vertrauen?"));
    ASSERT_EQ(alert.buttons.size(), 2);
    EXPECT_EQ(alert.buttons[0].title, QStringLiteral("Vertrauen"));
    EXPECT_EQ(alert.buttons[1].title, QStringLiteral("Abbrechen"));
    EXPECT_EQ(h.settings->protectCertificateFingerprint(), QStringLiteral("AA:BB:CC"));
    EXPECT_EQ(h.console.reconnects, 1);
}

// Every file read is asked about first; one that cannot be imported is
// refused only after "Importieren".
TEST_F(GeneralTabTest, ImportAsksFirstAndRefusesAFileThatCannotBeImportedAfterwards)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.json"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("nonsense");
    file.close();
    auto page = makePage();
    dialogs.openPath = junk;
    // 1 confirms the import, and 0 closes the failure alert that follows.
    dialogs.answers = {1, 0};
    QTest::mouseClick(page->parts().importButton, Qt::LeftButton);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return dialogs.shown.size() == 2; }));
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Konfiguration importieren?"));
    EXPECT_EQ(dialogs.shown[0].buttons[1].role, SettingsDialogs::Role::destructive);
    EXPECT_EQ(dialogs.shown[1].title, QStringLiteral("Import fehlgeschlagen"));
    EXPECT_EQ(dialogs.shown[1].message, QStringLiteral("Die Datei ist keine gültige Konfiguration."));
    // The condition never holds, so this waits out the whole time and gives an unwanted third
    // alert the chance to show up.
    TestEventLoop::waitUntil([] { return false; }, 300);
    EXPECT_EQ(dialogs.shown.size(), 2);
    // Closing the alert has cleared the error, and the refused bytes are gone too, so nothing is
    // left that could raise the alert again.
    EXPECT_FALSE(page->model().transferError());
    EXPECT_FALSE(page->model().hasPendingImport());

    const QString valid = dir.filePath(QStringLiteral("valid.json"));
    QFile validFile(valid);
    ASSERT_TRUE(validFile.open(QIODevice::WriteOnly));
    validFile.write(Fixtures::bytes(QStringLiteral("settings/config/export-v1.json")));
    validFile.close();
    dialogs.openPath = valid;
    // Here 0 cancels. The file is valid, so its content would be applied if the answer were
    // ignored. The list of alerts was not cleared, which makes this the third.
    dialogs.answers = {0};
    QTest::mouseClick(page->parts().importButton, Qt::LeftButton);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return dialogs.shown.size() == 3; }));
    EXPECT_EQ(dialogs.shown[2].title, QStringLiteral("Konfiguration importieren?"));
    EXPECT_FALSE(page->model().hasPendingImport()) << "cancelled";
}

TEST_F(GeneralTabTest, ExportFailureIsReportedAsAnExportFailure)
{
    QTemporaryDir dir;
    auto page = makePage();
    dialogs.savePath = dir.filePath(QStringLiteral("no/such/folder/x.json"));
    QTest::mouseClick(page->parts().exportButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.suggestedNames, QStringList{QStringLiteral("nevrel-config.json")});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !dialogs.shown.isEmpty(); }));
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Export fehlgeschlagen"));

    // A cancelled panel does nothing.
    dialogs.savePath.reset();
    dialogs.shown.clear();
    QTest::mouseClick(page->parts().exportButton, Qt::LeftButton);
    TestEventLoop::spin(20);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(GeneralTabTest, AdvancedOpensWithRelayDetailsOnlyForWebhookCameras)
{
    h.setRelayDetails();
    auto page = makePage();
    const auto& parts = page->parts();
    EXPECT_TRUE(parts.advanced->isHidden());
    // Opening the part is not enough: without a camera that uses the webhook the relay section
    // stays hidden, even though the relay details are set.
    QTest::mouseClick(parts.advancedButton, Qt::LeftButton);
    EXPECT_FALSE(parts.advanced->isHidden());
    EXPECT_TRUE(parts.relaySection->isHidden());

    h.addWebhookCamera();
    h.relay.setStatus(ConnectionStatus::outdated);
    layOut();
    EXPECT_FALSE(parts.relaySection->isHidden());
    EXPECT_EQ(parts.relayText->text(), QStringLiteral("Veraltete App-Version. Bitte aktualisiere die App."));
    EXPECT_EQ(parts.relayDot->currentColour(), ThemeResolver::systemRed(parts.relayDot));
    // The value is read from the accessible description, which is masked as well, so a screen
    // reader does not get the token before it is revealed.
    EXPECT_EQ(parts.bearerToken->accessibleDescription(), QString(8, QChar(0x2022)) + QStringLiteral("wxyz"));
    QTest::mouseClick(parts.revealBearerButton, Qt::LeftButton);
    layOut();
    EXPECT_EQ(parts.bearerToken->accessibleDescription(), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789wxyz"));
    EXPECT_EQ(parts.revealBearerButton->text(), QStringLiteral("Verbergen"));

    QTest::mouseClick(parts.copyWebhookButton, Qt::LeftButton);
    EXPECT_EQ(parts.copyWebhookButton->text(), QStringLiteral("Kopiert"));

    dialogs.answers = {1};
    const QString before = parts.installationId->accessibleDescription();
    QTest::mouseClick(parts.newIdButton, Qt::LeftButton);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return parts.installationId->accessibleDescription() != before; }));
    EXPECT_EQ(dialogs.shown.last().title, QStringLiteral("Neue ID generieren?"));
    EXPECT_TRUE(parts.webhookAddress->accessibleDescription().contains(parts.installationId->accessibleDescription()));
    EXPECT_EQ(h.relayReconnects, 1);
}

TEST_F(GeneralTabTest, SwitchesAndDurationsWriteTheStore)
{
    // The focus state is set before the page exists, and the hint still stays hidden because the
    // setting is off. Clicking the switch completes the pair.
    h.focusState = 2;
    auto page = makePage();
    const auto& parts = page->parts();
    EXPECT_TRUE(parts.focusHint->isHidden());
    QTest::mouseClick(parts.focusSwitch, Qt::LeftButton);
    EXPECT_TRUE(h.settings->disableDuringDND());
    EXPECT_FALSE(parts.focusHint->isHidden());

    // The number is capped at 999 when Return commits it: 1500 hours become 999 hours, and the
    // unit stays.
    parts.muteLong->numberField()->setText(QStringLiteral("1500"));
    QTest::keyClick(parts.muteLong->numberField(), Qt::Key_Return);
    EXPECT_EQ(h.settings->muteLong(), MuteDuration(999, MuteDuration::Unit::hours));
    EXPECT_EQ(parts.muteLong->numberField()->accessibleName(), QStringLiteral("Lange Dauer"));
}

TEST_F(GeneralTabTest, SecretCopiesAreMarkedAndClearedWhenStillOnTheClipboard)
{
    QClipboard* clipboard = QApplication::clipboard();
    // A secret is cleared after 40 ms here. The waits of 120 ms below are three times that, so a
    // clearing that was going to happen has happened by then.
    SystemClipboard secrets(*clipboard, std::chrono::milliseconds(40));
    secrets.copy(QStringLiteral("token-1"), true);
    ASSERT_EQ(clipboard->text(), QStringLiteral("token-1"));
    EXPECT_EQ(clipboard->mimeData()->data(SystemClipboard::secretHintFormat), QByteArray("secret"));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return clipboard->text().isEmpty(); }));

    // Something the user copied since stays.
    secrets.copy(QStringLiteral("token-2"), true);
    clipboard->setText(QStringLiteral("eigener Text"));
    TestEventLoop::spin(120);
    EXPECT_EQ(clipboard->text(), QStringLiteral("eigener Text"));

    secrets.copy(QStringLiteral("http://relay/webhook/x"), false);
    EXPECT_FALSE(clipboard->mimeData()->hasFormat(SystemClipboard::secretHintFormat));
    TestEventLoop::spin(120);
    EXPECT_EQ(clipboard->text(), QStringLiteral("http://relay/webhook/x"));
}

TEST_F(GeneralTabTest, TheExportSaysItsFileHoldsTheButtonTokens)
{
    QTemporaryDir dir;
    auto page = makePage();
    dialogs.savePath = dir.filePath(QStringLiteral("nevrel-config.json"));
    QTest::mouseClick(page->parts().exportButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.saveTitles.size(), 1);
    EXPECT_EQ(dialogs.saveTitles[0],
              QStringLiteral("Konfiguration exportieren – enthält Button-Tokens, privat aufbewahren"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !dialogs.shown.isEmpty(); }));
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Konfiguration exportiert"));
    EXPECT_EQ(dialogs.shown[0].message, QStringLiteral("Die Datei enthält die Tokens der Popup-Buttons im Klartext. "
                                                       "Bewahre sie privat auf und gib sie nicht weiter."));
    EXPECT_TRUE(QFileInfo::exists(*dialogs.savePath));
}

TEST_F(GeneralTabTest, AnImportedRuleThatNowCallsAnotherAddressComesWithoutItsTokenAndIsNamed)
{
    const QUuid ruleId = QUuid::createUuid();
    WebhookMapping door;
    door.label = QStringLiteral("Haustür");
    door.eventRules = {
        EventRule(ruleId, QStringLiteral("ring"),
                  EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://hooks.example.net/tuer")),
                  QStringLiteral("regel-geheim"))};
    h.settings->setMappings({door});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nevrel-config.json"));
    auto page = makePage();
    dialogs.savePath = path;
    dialogs.answers = {0};
    QTest::mouseClick(page->parts().exportButton, Qt::LeftButton);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return dialogs.shown.size() == 1; }));

    // Someone edits the file so that the rule calls another host.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Just the host changes; path, id and the rest of the file stay, so the import meets a known
    // rule with a new target.
    const QByteArray edited = file.readAll().replace("hooks.example.net", "collector.example.org");
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(edited);
    file.close();

    dialogs.openPath = path;
    // 1 confirms the import, 0 closes the notice. The alert of the export is still in the list, so
    // the notice is the third.
    dialogs.answers = {1, 0};
    QTest::mouseClick(page->parts().importButton, Qt::LeftButton);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return dialogs.shown.size() == 3; }));
    EXPECT_EQ(dialogs.shown[2].title, QStringLiteral("Konfiguration importiert"));
    EXPECT_TRUE(dialogs.shown[2].message.endsWith(QStringLiteral("\nHaustür – Klingel")))
        << dialogs.shown[2].message.toStdString();
    ASSERT_EQ(h.settings->mappings().size(), 1);
    ASSERT_EQ(h.settings->mappings()[0].eventRules.size(), 1);
    const EventRule& rule = h.settings->mappings()[0].eventRules[0];
    EXPECT_EQ(rule.webhook()->url(), QStringLiteral("https://collector.example.org/tuer"));
    // The token was stored for the old address. If it stayed, an edited file could get it sent to
    // a host of the editor's choice, so the rule arrives without it and the notice names camera
    // and kind.
    EXPECT_TRUE(rule.bearerToken().isEmpty()) << "the stored token went to another host";
}

TEST_F(GeneralTabTest, ImportRefusesAPipeAndAHugeFileAtOnceWithoutChangingAnything)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString huge = dir.filePath(QStringLiteral("huge.json"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // resize() sets the length without writing the bytes. 64 MiB is far above the limit of 4
        // MiB, so the size alone has to be enough to refuse the file.
        ASSERT_TRUE(file.resize(qint64(64) * 1024 * 1024));
    }
    h.addWebhookCamera();
    const QList<WebhookMapping> before = h.settings->mappings();
    auto page = makePage();

    struct Case {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {pipe, QStringLiteral("Die Datei ist keine gewöhnliche Datei und wird nicht gelesen.")},
        {huge, QStringLiteral("Die Datei ist zu groß für eine Konfiguration (höchstens 4 MiB).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // A pipe that nobody writes to would hold a blocking reader for
        // good; this writer lets such a reader go after a while, so that
        // the test ends either way.
        std::atomic<bool> done = false;
        std::thread writer([&] {
            for (int i = 0; i < 300 && !done; ++i) {
                // Opening a pipe for writing without blocking fails while no reader has it open.
                // Success therefore means that a reader is there, and closing the descriptor at
                // once gives it an end of file. 300 rounds of 10 ms make about 3 s.
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        dialogs.shown.clear();
        dialogs.openPath = c.path;
        dialogs.answers = {1, 0};
        QTest::mouseClick(page->parts().importButton, Qt::LeftButton);
        // The outcome is kept and asserted after join(): a failed ASSERT returns from the test,
        // and destroying a thread that is still joinable ends the program.
        const bool answered = TestEventLoop::waitUntil([&] { return !dialogs.shown.isEmpty(); });
        // The flag ends the loop in its next round, so join() does not sit out the 3 s. The thread
        // uses done and pipe by reference and must be over before they go.
        done = true;
        writer.join();
        ASSERT_TRUE(answered);
        // The refusal is the first alert, so neither file gets as far as the question whether to
        // import.
        EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Import fehlgeschlagen"));
        EXPECT_EQ(dialogs.shown[0].message, c.message);
        EXPECT_FALSE(page->model().hasPendingImport());
        EXPECT_EQ(h.settings->mappings(), before);
    }
}
