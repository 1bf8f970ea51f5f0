/*
 * Runs WireGuard imports through the real classes, with fakes only for the secrets, the timers,
 * the tunnel and the console. A file or the clipboard goes from WireGuardImport to the setup, on
 * to the router, through its import callback to the importer, and after parsing into the store.
 * The store keeps its record in the user defaults and the configuration in the secrets, so the
 * tests check both. Parsing takes place on a bridge thread, so results have to be awaited through
 * the event loop.
 */
#include "Support/FakeRouterTunnel.h"
#include "Support/FakeSecretStore.h"
#include "Support/FakeTimers.h"
#include "TunnelFakes.h"

#include "Platform/MemoryUserDefaults.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Tunnel/Common/RouterTunnel.h"
#include "Services/Tunnel/Common/TunnelBridgeQueue.h"
#include "Services/Tunnel/Controller/TunnelLibraryCheck.h"
#include "Services/Tunnel/Controller/WgTunnelLibrary.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Tunnel/Router/RouterTunnelSetup.h"
#include "Services/Tunnel/Store/TunnelImporter.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Views/Tunnel/Controllers/WireGuardImport.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Kept apart from the configuration so that the message test can search for it in the texts.
const QByteArray secretKey = "yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=";
const QByteArray validConfig =
    "[Interface]\nPrivateKey = " + secretKey +
    "\nAddress = 10.8.0.2/32\n\n[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
    "Endpoint = 203.0.113.1:51820\nAllowedIPs = 192.168.1.0/24\n";
const QString endpoint = QStringLiteral("203.0.113.1:51820");

// Fills a valid configuration up to an exact size with one comment line, which the parser skips.
// "#" and the line break take two bytes: with 200 bytes of configuration and a size of 65536,
// 65334 fillers are added. The size must be at least two bytes more than the configuration.
QByteArray paddedTo(qsizetype size)
{
    QByteArray bytes = validConfig;
    bytes += "#" + QByteArray(size - bytes.size() - 2, 'x') + "\n";
    return bytes;
}

// The whole road of an import below the pages: real store, the tunnel
// library's parser on its bridge thread, the importer and the setup.
class WireGuardImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenGrab::ensureApplication();
        ASSERT_TRUE(dir.isValid());
    }

    // Returns the path for use in an import. The file is closed on return, so its bytes can be
    // read right away.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Runs one import and waits for its report.
    ImportFeedback run(const std::function<void(QObject*, WireGuardImport::Done)>& start)
    {
        std::optional<ImportFeedback> got;
        // Reports are tied to this object. It is declared after got and so destroyed first, which
        // keeps a late report from writing into a variable that is gone.
        QObject context;
        start(&context, [&got](const ImportFeedback& feedback) { got = feedback; });
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return got.has_value(); }));
        // If no report came, this value makes the caller's comparison fail with a readable text;
        // reading the empty optional would be undefined.
        return got.value_or(ImportFeedback::failed(QStringLiteral("no report")));
    }

    ImportFeedback importFile(const QString& path)
    {
        return run([&](QObject* context, WireGuardImport::Done done) { import.importFile(path, context, done); });
    }

    // The members below are declared in the order of their dependencies: the store needs the
    // defaults, secrets and timers, the importer needs the check and the store, the router needs
    // the tunnel, and the setup needs the store and the router. Moving one up would hand out an
    // object that is not built yet.
    QTemporaryDir dir;
    MemoryUserDefaults defaults;
    FakeSecretStore secrets;
    FakeTimers timers;
    TunnelStore store{defaults, secrets, timers};
    WgTunnelLibrary library;
    TunnelBridgeQueue bridge;
    TunnelLibraryCheck check{library, bridge};
    // The importer asks for this through a lambda at import time, so a test can change the console
    // after the fixture was built.
    QString consoleHost = QStringLiteral("192.168.1.1");
    TunnelImporter importer{check, store, [this] { return consoleHost; }};
    // A tunnel that never runs.
    FakeRouterTunnel tunnel = [this] {
        FakeRouterTunnel idle(timers);
        idle.startSucceeds = false;
        return idle;
    }();
    int reconnects = 0;
    // No console yet: a test ends at once.
    ConnectionRouter router{ConnectionRouter::Environment{
        [] { return QString(); }, [] { return std::optional<QString>(); }, [] { return true; },
        [this] { return store.record(); }, tunnel, timers,
        [](const QString&, double, QObject*, ConnectionRouter::ProbeCompletion done) { done(std::nullopt); },
        [this] { ++reconnects; },
        [this](const QByteArray& data, const QString& fileName, QObject* context, TunnelImporter::Completion done) {
            // The router does not parse anything itself; it passes the data on to the importer
            // together with the caller's context and completion.
            importer.importData(data, fileName, context, std::move(done));
        },
        [this] { store.remove(); }}};
    RouterTunnelSetup setup{RouterTunnelSetup::Environment{store, router, {}}};
    // Empty means that the user cancelled the panel.
    std::optional<QString> picked;
    int picks = 0;
    QString clipboard;
    WireGuardImport import{setup,
                           {[this] {
                                ++picks;
                                return picked;
                            },
                            [this] { return clipboard; }}};
};

TEST_F(WireGuardImportTest, ReadsAtMostOneByteMoreThanTheLimitOfRegularFilesOnly)
{
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // Opening a pipe for reading normally blocks until somebody writes, so this row would hang the
    // test if the reader did not turn away everything but regular files.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(dir.path()).mkdir(QStringLiteral("folder.conf"));
    const struct {
        const char* what;
        QString path;
        // An empty value means that nothing could be read, which differs from 0, a readable but
        // empty file. Files over the limit give 65537 bytes whatever their real size: for the file
        // of 1 << 20 = 1048576 bytes, one byte past the limit is enough to know that it is too
        // large.
        std::optional<qsizetype> size;
    } rows[] = {
        {"empty file", write(QStringLiteral("empty.conf"), {}), 0},
        {"exactly the limit", write(QStringLiteral("full.conf"), paddedTo(65536)), 65536},
        {"one byte more", write(QStringLiteral("over.conf"), QByteArray(65537, 'a')), 65537},
        {"far more", write(QStringLiteral("huge.conf"), QByteArray(1 << 20, 'a')), 65537},
        {"folder", dir.filePath(QStringLiteral("folder.conf")), std::nullopt},
        {"named pipe (never blocks)", fifo, std::nullopt},
        {"missing", dir.filePath(QStringLiteral("missing.conf")), std::nullopt},
        {"no path", QString(), std::nullopt},
    };
    for (const auto& row : rows) {
        const std::optional<QByteArray> data = WireGuardImport::readBounded(row.path);
        // Both sides have to agree on having a value before either is read below.
        ASSERT_EQ(data.has_value(), row.size.has_value()) << row.what;
        if (data) {
            EXPECT_EQ(data->size(), *row.size) << row.what;
        }
    }
}

TEST_F(WireGuardImportTest, EachFileGivesOneFeedbackAndOnlyAcceptedOnesAreStored)
{
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString failedWithoutKey = QStringLiteral("Keine gültige WireGuard-Datei: ");
    // Covers both sides of the limit, 65536 and 65537 bytes, with the same valid configuration
    // inside, so only the size can decide. In the row that is not UTF-8, the byte e4 announces a
    // three-byte character, but an ordinary "s" follows it.
    const struct {
        const char* what;
        QString path;
        ImportFeedback expected;
    } rows[] = {
        {"accepted", write(QStringLiteral("home.conf"), validConfig), ImportFeedback::imported(endpoint)},
        {"accepted at exactly 65536 bytes", write(QStringLiteral("full.conf"), paddedTo(65536)),
         ImportFeedback::imported(endpoint)},
        {"65537 bytes", write(QStringLiteral("over.conf"), paddedTo(65537)),
         ImportFeedback::failed(QStringLiteral("Die Datei ist zu groß für eine WireGuard-Konfiguration."))},
        {"empty", write(QStringLiteral("empty.conf"), {}),
         ImportFeedback::failed(QStringLiteral("Die Datei ist leer."))},
        {"not UTF-8", write(QStringLiteral("latin.conf"), "[Interface]\n# Schl\xe4ssel\n"),
         ImportFeedback::failed(QStringLiteral("Die Datei ist keine Textdatei."))},
        {"folder", dir.filePath(QStringLiteral("folder")),
         ImportFeedback::failed(QStringLiteral("Die Datei lässt sich nicht lesen."))},
        {"missing", dir.filePath(QStringLiteral("gone.conf")),
         ImportFeedback::failed(QStringLiteral("Die Datei lässt sich nicht lesen."))},
    };
    for (const auto& row : rows) {
        // Starts each row with an empty store, so whatever is found afterwards comes from this row
        // alone.
        store.remove();
        EXPECT_EQ(importFile(row.path), row.expected) << row.what;
        const TunnelRecord record = store.record();
        if (row.expected.kind == ImportFeedback::Kind::imported) {
            EXPECT_EQ(record.fileName, QFileInfo(row.path).fileName()) << row.what;
            // The record alone is not enough: the configuration itself must have reached the
            // secret store as well.
            ASSERT_TRUE(secrets.string(KeychainStore::wireguardConfigService, KeychainStore::defaultAccount))
                << row.what;
        } else {
            EXPECT_FALSE(record.hasConfiguration()) << row.what;
            // A refused file must leave no trace in either place, not even a secret without a
            // record.
            EXPECT_TRUE(secrets.values.isEmpty()) << row.what;
        }
    }
}

TEST_F(WireGuardImportTest, WarningsAndRefusalsOfTheStoreArriveAsTheirTexts)
{
    consoleHost = QStringLiteral("10.0.0.5");
    EXPECT_EQ(
        importFile(write(QStringLiteral("a.conf"), validConfig)),
        ImportFeedback::imported(endpoint, QStringLiteral("Achtung: Konsole 10.0.0.5 liegt nicht in „AllowedIPs“.")));

    const TunnelRecord before = store.record();
    // From here on the secret store takes nothing, so an otherwise valid file fails at the last
    // step.
    secrets.refuse = true;
    EXPECT_EQ(importFile(write(QStringLiteral("b.conf"), validConfig)),
              ImportFeedback::failed(QStringLiteral("Der Schlüsselbund hat die Konfiguration nicht angenommen.")));
    // The first import was named a.conf, so the comparison would also notice if only the file name
    // of b.conf had been stored.
    EXPECT_EQ(store.record(), before) << "a refused import keeps the stored configuration";
}

TEST_F(WireGuardImportTest, ParserMessagesNeverShowKeyValues)
{
    // 40 characters, while a 32-byte key needs 44 in Base64, so it cannot pass as a private key.
    const QByteArray shortKey = "c2hvcnRrZXlzaG9ydGtleXNob3J0a2V5c2hvcnQ=";
    // Each row brings a key to another place where a parser might quote its input: as a value of
    // the wrong length, in a broken section heading, as an endpoint, as the name of a setting, and
    // in a configuration without a peer.
    const QByteArray rows[] = {
        "[Interface]\nPrivateKey = " + shortKey + "\nAddress = 10.8.0.2/32\n",
        "[Interface " + secretKey + "\n",
        "[Interface]\nPrivateKey = " + secretKey + "\nAddress = 10.8.0.2/32\n[Peer]\nEndpoint = " + secretKey + "\n",
        "[Interface]\n" + secretKey + " = 1\n",
        "[Interface]\nPrivateKey = " + secretKey + "\nAddress = 10.8.0.2/32\n",
    };
    for (const QByteArray& config : rows) {
        const ImportFeedback feedback = importFile(write(QStringLiteral("bad.conf"), config));
        ASSERT_EQ(feedback.kind, ImportFeedback::Kind::failed) << config.constData();
        EXPECT_TRUE(feedback.text.startsWith(QStringLiteral("Keine gültige WireGuard-Datei: "))) << config.constData();
        for (const QByteArray& key : {secretKey, shortKey}) {
            // Looks for the first 16 characters only, so a message that quotes a shortened key is
            // found too. The tooltip is checked separately because its text can differ from the
            // line.
            EXPECT_FALSE(feedback.line().contains(QString::fromLatin1(key.left(16)))) << feedback.line().toStdString();
            EXPECT_FALSE(feedback.toolTip().contains(QString::fromLatin1(key.left(16))));
        }
    }
}

TEST_F(WireGuardImportTest, PanelAndClipboard)
{
    // A cancelled panel reports nothing.
    bool reported = false;
    QObject context;
    import.pickFile(&context, [&](const ImportFeedback&) { reported = true;
});
    import.choose(0, &context, [&](const ImportFeedback&) { reported = true;
    } // namespace
);
// Nothing was posted: one turn of the loop shows it.
QCoreApplication::processEvents();
// Both ways opened the panel, pickFile() and choose() with index 0, and both were cancelled
// because picked is still empty.
EXPECT_EQ(picks, 2);
EXPECT_FALSE(reported);

picked = write(QStringLiteral("picked.conf"), validConfig);
// The same entry as before, now with a file behind it, runs the whole import.
EXPECT_EQ(run([&](QObject* c, WireGuardImport::Done done) { import.choose(0, c, done); }),
          ImportFeedback::imported(endpoint));
EXPECT_EQ(store.record().fileName, QStringLiteral("picked.conf"));

// The clipboard: empty, then a configuration under the pasted label.
EXPECT_EQ(run([&](QObject* c, WireGuardImport::Done done) { import.choose(1, c, done); }),
          ImportFeedback::failed(QStringLiteral("Die Datei ist leer.")));
// The source reads the clipboard at each import, so the new text is used without rebuilding
// anything.
clipboard = QString::fromUtf8(validConfig);
EXPECT_EQ(run([&](QObject* c, WireGuardImport::Done done) { import.importClipboard(c, done); }),
          ImportFeedback::imported(endpoint));
// Pasted text has no file, so the record gets a fixed label as its name.
EXPECT_EQ(store.record().fileName, QStringLiteral("Eingefügte Konfiguration"));
EXPECT_EQ(WireGuardImport::menuTitles(),
          (QStringList{QStringLiteral("Datei auswählen …"), QStringLiteral("Aus Zwischenablage einfügen")}));
}

TEST_F(WireGuardImportTest, AnImportFinishesWhenThePageIsGone)
{
    bool reported = false;
    // Created with new so that the test can delete it while the import is still under way.
    auto* page = new QObject;
    setup.importText(QString::fromUtf8(validConfig), page, [&](const TunnelImporter::Result&) { reported = true; });
    delete page;
    // Only the report depends on the page. The import itself has to go on, or leaving the page
    // would lose the configuration.
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return store.record().hasConfiguration(); }));
    // The answer would have followed the store's change at once.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
    EXPECT_EQ(store.record().fileName, QStringLiteral("Eingefügte Konfiguration"));
}

TEST_F(WireGuardImportTest, ModeChoiceIsStoredAndPersistedEvenWhenUnchanged)
{
    // The repeated mode is the case of interest: it changes nothing but must be written all the
    // same.
    for (TunnelMode mode : {TunnelMode::always, TunnelMode::always, TunnelMode::off}) {
        const int writes = defaults.writeCount(TunnelStore::defaultsKey);
        setup.chooseMode(mode);
        EXPECT_EQ(store.record().mode, mode);
        // Exactly one write for each choice, counted from just before the call.
        EXPECT_EQ(defaults.writeCount(TunnelStore::defaultsKey), writes + 1);
    }
    importFile(write(QStringLiteral("home.conf"), validConfig));
    setup.removeTunnel();
    EXPECT_FALSE(store.record().hasConfiguration());
    EXPECT_EQ(store.record().mode, TunnelMode::off) << "removing keeps the mode";
    // The secret has to go along with the record; a key left behind would belong to no
    // configuration.
    EXPECT_TRUE(secrets.values.isEmpty());
}

// The setup over a router that runs: the test result, its removal and what
// an import sets off.
TEST_F(WireGuardImportTest, ImportAndRemovalStopTheTunnelReconnectWhenThePinRuleChangesAndClearTheTest)
{
    RouterTunnelSetup& live = setup;
    // A reference to the fake's counter, so it follows the reset further down.
    const int& stops = tunnel.stops;
    int changes = 0;
    QObject::connect(&live, &TunnelSetup::changed, [&changes] { ++changes; });

    live.testNow();
    // The router has no console address, so the test ends within testNow() and its outcome can be
    // read without waiting.
    EXPECT_EQ(live.testOutcome(), TunnelTestOutcome::noConsole());
    EXPECT_GT(changes, 0);
    // Count only the stops the imports and the removal cause.
    tunnel.stops = 0;

    // Storing the first configuration without a pinned certificate changes
    // the rule for unconfirmed certificates: the session reconnects.
    std::optional<TunnelImporter::Result> answer;
    live.importText(QString::fromUtf8(validConfig), &live, [&answer](const TunnelImporter::Result& r) { answer = r; });
    // The counters are read after the answer, when the store has taken the configuration and the
    // router has reacted.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(std::holds_alternative<TunnelImporter::Outcome>(*answer));
    // The old tunnel must not go on with replaced settings, so a successful import stops it, the
    // first one included.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(reconnects, 1);
    // A replacement keeps the rule: no reconnect.
    answer.reset();
    live.importText(QString::fromUtf8(validConfig), &live, [&answer](const TunnelImporter::Result& r) { answer = r; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return answer.has_value(); }));
    // The same configuration again still counts as a replacement: the stops go from 1 to 2 while
    // the reconnects stay at 1.
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(reconnects, 1);
    // A refused import changes nothing.
    answer.reset();
    // A section without a private key is refused by the parser, so nothing reaches the store and
    // the tunnel is left alone.
    live.importText(QStringLiteral("[Interface]\n"), &live, [&answer](const TunnelImporter::Result& r) { answer = r; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(std::holds_alternative<TunnelImporter::Failure>(*answer));
    EXPECT_EQ(stops, 2);

    EXPECT_TRUE(live.testOutcome().has_value()) << "the last test stays until the removal";
    live.removeTunnel();
    EXPECT_EQ(live.testOutcome(), std::nullopt);
    // Removal stops the tunnel a third time. It also takes away the configuration that had changed
    // the certificate rule, so the rule changes back and a second reconnect follows.
    EXPECT_EQ(stops, 3);
    EXPECT_EQ(reconnects, 2);
    // The removal clears the old result only; it must not suppress later ones.
    live.testNow();
    EXPECT_EQ(live.testOutcome(), TunnelTestOutcome::noConsole()) << "a new test shows again";
}

} // namespace
