#include "Support/FakeSecretBackend.h"
#include "Support/FakeTimers.h"
#include "Support/FakeTunnelLibrary.h"
#include "Support/LogCapture.h"
#include "Support/TestKeychain.h"

#include "Platform/MemoryUserDefaults.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Tunnel/Common/TunnelBridgeQueue.h"
#include "Services/Tunnel/Controller/TunnelLibraryCheck.h"
#include "Services/Tunnel/Controller/WgTunnelLibrary.h"
#include "Services/Tunnel/Store/TunnelImportCheck.h"
#include "Services/Tunnel/Store/TunnelImporter.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Support/FakeSecretStore.h"

#include "TestEventLoop.h"

#include <gtest/gtest.h>

namespace {

using Problem = WireGuardFile::Problem;
using Failure = TunnelImporter::Failure;

const QByteArray privateKey = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const QByteArray validConfig =
    "[Interface]\nPrivateKey = " + privateKey +
    "\nAddress = 10.8.0.2/32\n\n[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
    "Endpoint = 203.0.113.1:51820\nAllowedIPs = 192.168.1.0/24\n";

TEST(WireGuardFileTest, ByteChecks)
{
    QByteArray exactly = validConfig;
    exactly += "#" + QByteArray(WireGuardFile::maxBytes - exactly.size() - 2, 'x') + "\n";
    ASSERT_EQ(exactly.size(), 65536);
    QByteArray oneMore = exactly;
    oneMore.append('\n');

    const struct {
        const char* what;
        QByteArray data;
        std::optional<Problem> problem;
    } rows[] = {
        {"nothing", QByteArray(), Problem::empty},
        {"blanks and line breaks", QByteArray(" \t\r\n\n  \r\n"), Problem::empty},
        {"unicode spaces", QString::fromUtf8("\u00a0\u2028\u0085\u3000\u2029\u000b\u000c").toUtf8(), Problem::empty},
        {"65536 bytes", exactly, std::nullopt},
        {"65537 bytes", oneMore, Problem::tooLarge},
        {"65537 bytes of nothing", QByteArray(65537, ' '), Problem::tooLarge},
        {"NUL at the end", validConfig + QByteArray(1, '\0'), Problem::notText},
        {"Latin-1", "[Interface]\n# Schl\xe4ssel\n", Problem::notText},
        {"overlong", "[Interface]\n\xc0\xaf\n", Problem::notText},
        {"surrogate", "[Interface]\n\xed\xa0\x80\n", Problem::notText},
        {"cut sequence", "[Interface]\n\xc3", Problem::notText},
        {"byte-order mark", "\xef\xbb\xbf" + validConfig, std::nullopt},
        {"byte-order mark only", "\xef\xbb\xbf", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto result = WireGuardFile::text(row.data);
        if (row.problem) {
            ASSERT_TRUE(std::holds_alternative<Problem>(result)) << row.what;
            EXPECT_EQ(std::get<Problem>(result), *row.problem) << row.what;
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(result)) << row.what;
            EXPECT_EQ(std::get<QString>(result).toUtf8(), row.data) << row.what;
        }
    }
    EXPECT_EQ(WireGuardFile::description(Problem::empty), "Die Datei ist leer.");
    EXPECT_EQ(WireGuardFile::description(Problem::tooLarge),
              QString::fromUtf8("Die Datei ist zu gro\u00df f\u00fcr eine WireGuard-Konfiguration."));
    EXPECT_EQ(WireGuardFile::description(Problem::notText), "Die Datei ist keine Textdatei.");
}

TEST(TunnelImportCheckTest, WarnsOnlyForAnAddressOutsideTheTunnel)
{
    const TunnelConfigSummary only10{"", {}, {"10.8.0.0/24"}, {}, {}};
    const TunnelConfigSummary home{"", {}, {"192.168.1.0/24"}, {}, {}};
    EXPECT_EQ(TunnelImportCheck::warning("", only10), std::nullopt);
    EXPECT_EQ(TunnelImportCheck::warning("console.lan", only10), std::nullopt);
    EXPECT_EQ(TunnelImportCheck::warning("192.168.1.1:8443", home), std::nullopt);
    EXPECT_EQ(TunnelImportCheck::warning("192.168.1.1", only10),
              QString::fromUtf8("Achtung: Konsole 192.168.1.1 liegt nicht in \u201eAllowedIPs\u201c."));
    EXPECT_EQ(TunnelImportCheck::warning("[fd00::1]:443", only10),
              QString::fromUtf8("Achtung: Konsole fd00::1 liegt nicht in \u201eAllowedIPs\u201c."));
}

// An empty in-memory keyring, in place before the store is made.
struct FreshKeychain {
    std::shared_ptr<FakeSecretBackend> backend = std::make_shared<FakeSecretBackend>();
    FreshKeychain()
    {
        TestEventLoop::ensureApplication();
        TestKeychain::restart(backend);
    }
};

class TunnelImporterTest : public ::testing::Test {
protected:
    TunnelImporter::Result run(const QByteArray& data, const QString& fileName = "home.conf")
    {
        std::optional<TunnelImporter::Result> result;
        importer.importData(data, fileName, &context, [&result](TunnelImporter::Result r) { result = std::move(r); });
        EXPECT_FALSE(result) << "answers later";
        EXPECT_TRUE(TestEventLoop::waitUntil([&result] { return result.has_value(); }));
        return result.value_or(Failure::keychain());
    }
    static QString description(const TunnelImporter::Result& result)
    {
        const Failure* failure = std::get_if<Failure>(&result);
        return failure ? failure->errorDescription() : QString("<success>");
    }
    void expectNothingStored()
    {
        EXPECT_EQ(store.record(), TunnelRecord{});
        EXPECT_EQ(store.storedConfig(), std::nullopt);
        EXPECT_EQ(defaults.totalWrites(), 0);
    }

    FreshKeychain keychain;
    std::shared_ptr<FakeSecretBackend>& backend = keychain.backend;
    FakeSecretStore secrets{FakeSecretStore::Keeping::inTestKeychain};
    MemoryUserDefaults defaults;
    FakeTimers timers;
    TunnelStore store{defaults, secrets, timers};
    FakeTunnelLibrary library;
    TunnelBridgeQueue bridge;
    TunnelLibraryCheck check{library, bridge};
    QString consoleHost;
    TunnelImporter importer{check, store, [this] { return consoleHost; }};
    QObject context;
};

TEST_F(TunnelImporterTest, BadBytesAreRefusedBeforeTheCheck)
{
    const struct {
        QByteArray data;
        const char* text;
    } rows[] = {
        {QByteArray(), "Die Datei ist leer."},
        {QByteArray(" \t\r\n"), "Die Datei ist leer."},
        {validConfig + QByteArray(65536, '#'), "Die Datei ist zu groß für eine WireGuard-Konfiguration."},
        {validConfig + QByteArray(1, '\0'), "Die Datei ist keine Textdatei."},
        {QByteArray("[Interface]\n# \xe4\n"), "Die Datei ist keine Textdatei."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(description(run(row.data)), QString::fromUtf8(row.text));
    }
    EXPECT_TRUE(library.calls().isEmpty());
    expectNothingStored();
}

TEST_F(TunnelImporterTest, StoresTheCheckedTextByteForByte)
{
    const QByteArray windows = "\r\n\r\n" + QByteArray(validConfig).replace("\n", "\r\n") + "  ";
    consoleHost = "console.lan";
    const TunnelImporter::Result result = run(windows, "Büro.conf");
    ASSERT_TRUE(std::holds_alternative<TunnelImporter::Outcome>(result)) << description(result).toStdString();
    const auto& outcome = std::get<TunnelImporter::Outcome>(result);
    EXPECT_EQ(outcome.summary.allowedIPs, QStringList{"10.8.0.0/24"});
    EXPECT_EQ(outcome.warning, std::nullopt);

    EXPECT_EQ(library.parsedTexts(), QStringList{QString::fromUtf8(windows)});
    EXPECT_EQ(store.storedConfig()->toUtf8(), windows);
    EXPECT_EQ(store.record(), (TunnelRecord{TunnelMode::automatic, QString("Büro.conf"), outcome.summary}));
    TestKeychain::restart(backend);
    EXPECT_EQ(
        TestKeychain::current().string(KeychainStore::wireguardConfigService, KeychainStore::defaultAccount)->toUtf8(),
        windows);
}

TEST_F(TunnelImporterTest, WarnsAfterSavingWhenTheConsoleIsOutside)
{
    for (const auto& [host, warning] : std::initializer_list<std::pair<QString, std::optional<QString>>>{
             {"", std::nullopt},
             {"console.lan", std::nullopt},
             {"10.8.0.9:8443", std::nullopt},
             {"192.168.1.1", QString::fromUtf8("Achtung: Konsole 192.168.1.1 liegt nicht in „AllowedIPs“.")}}) {
        consoleHost = host;
        const TunnelImporter::Result result = run(validConfig);
        ASSERT_TRUE(std::holds_alternative<TunnelImporter::Outcome>(result));
        EXPECT_EQ(std::get<TunnelImporter::Outcome>(result).warning, warning) << host.toStdString();
        EXPECT_TRUE(store.record().hasConfiguration());
    }
}

TEST_F(TunnelImporterTest, ARejectedConfigurationLeavesThePreviousOneInForce)
{
    ASSERT_TRUE(std::holds_alternative<TunnelImporter::Outcome>(run(validConfig, "old.conf")));
    const TunnelRecord before = store.record();

    library.parseReply = [](const QString&) { return QByteArray(R"({"ok":false,"error":"kein [Peer]-Abschnitt"})"); };
    EXPECT_EQ(description(run("[Interface]\n", "new.conf")), "Keine gültige WireGuard-Datei: kein [Peer]-Abschnitt");
    library.parseReply = [](const QString&) { return QByteArray("garbled"); };
    EXPECT_EQ(description(run("[Interface]\n", "new.conf")),
              "Keine gültige WireGuard-Datei: Unerwartete Antwort des Tunnel-Moduls.");

    EXPECT_EQ(store.record(), before);
    EXPECT_EQ(store.storedConfig()->toUtf8(), validConfig);
}

TEST_F(TunnelImporterTest, ARefusingKeychainChangesNothing)
{
    ASSERT_TRUE(std::holds_alternative<TunnelImporter::Outcome>(run(validConfig, "old.conf")));
    const TunnelRecord before = store.record();
    backend->addFailure = SecretStatus::failed;
    backend->updateFailure = SecretStatus::failed;

    const TunnelImporter::Result result = run(validConfig + "# changed\n", "new.conf");
    EXPECT_EQ(std::get<Failure>(result), Failure::keychain());
    EXPECT_EQ(description(result), "Der Schlüsselbund hat die Konfiguration nicht angenommen.");
    EXPECT_EQ(store.record(), before);
    EXPECT_EQ(store.storedConfig()->toUtf8(), validConfig);
}

TEST_F(TunnelImporterTest, NoAnswerOnceTheContextIsGone)
{
    bool answered = false;
    {
        QObject shortLived;
        importer.importData(validConfig, "a.conf", &shortLived,
                            [&answered](const TunnelImporter::Result&) { answered = true; });
    }
    // A later import's answer shows the first one had its turn.
    EXPECT_TRUE(std::holds_alternative<TunnelImporter::Outcome>(run(validConfig)));
    EXPECT_FALSE(answered);
}

// The real tunnel library's check, end to end.
class RealLibraryImportTest : public ::testing::Test {
protected:
    TunnelImporter::Result run(const QByteArray& data)
    {
        std::optional<TunnelImporter::Result> result;
        importer.importData(data, "home.conf", &context,
                            [&result](TunnelImporter::Result r) { result = std::move(r); });
        EXPECT_TRUE(TestEventLoop::waitUntil([&result] { return result.has_value(); }));
        return result.value_or(Failure::keychain());
    }

    FreshKeychain keychain;
    FakeSecretStore secrets{FakeSecretStore::Keeping::inTestKeychain};
    MemoryUserDefaults defaults;
    FakeTimers timers;
    TunnelStore store{defaults, secrets, timers};
    WgTunnelLibrary library;
    TunnelBridgeQueue bridge;
    TunnelLibraryCheck check{library, bridge};
    TunnelImporter importer{check, store, [] { return QStringLiteral("192.168.1.1"); }};
    QObject context;
};

TEST_F(RealLibraryImportTest, AValidConfigurationIsSummarised)
{
    const TunnelImporter::Result result = run(validConfig);
    ASSERT_TRUE(std::holds_alternative<TunnelImporter::Outcome>(result));
    const auto& outcome = std::get<TunnelImporter::Outcome>(result);
    EXPECT_EQ(outcome.summary.endpoint, "203.0.113.1:51820");
    EXPECT_EQ(outcome.summary.addresses, QStringList{"10.8.0.2/32"});
    EXPECT_EQ(outcome.summary.allowedIPs, QStringList{"192.168.1.0/24"});
    EXPECT_EQ(outcome.warning, std::nullopt);
    EXPECT_EQ(store.storedConfig()->toUtf8(), validConfig);
}

TEST_F(RealLibraryImportTest, AMalformedKeyIsNamedButNeverShown)
{
    const QByteArray secretish = "c2VjcmV0LXZhbHVlLXRoYXQtaXMtbm90LWEta2V5";
    LogCapture log;
    for (const QByteArray& value : {secretish, secretish + "=", privateKey.left(40) + "!!!="}) {
        QByteArray config = validConfig;
        config.replace(privateKey, value);
        const TunnelImporter::Result result = run(config);
        ASSERT_TRUE(std::holds_alternative<Failure>(result)) << value.toStdString();
        const QString shown = std::get<Failure>(result).errorDescription();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8("Keine gültige WireGuard-Datei: Zeile 2: PrivateKey")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString::fromUtf8(value))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString::fromUtf8(value.left(8)))) << shown.toStdString();
    }
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QString::fromUtf8(secretish.left(8)))) << line.toStdString();
    }
    EXPECT_EQ(store.record(), TunnelRecord{});
    EXPECT_EQ(store.storedConfig(), std::nullopt);
}

} // namespace
