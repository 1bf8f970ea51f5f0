/*
 * Checks the self-update from decoding the manifest to relaunching the program. The plain tests
 * call the manifest, the digest and signature checks, the archive path rules, the installation
 * folder and the staging folder directly. The fixture tests drive a whole UpdateService against a
 * test server: publish sets what the server offers, checkAndWait turns that into a state, and an
 * install then works on the known offer, so a check has to come first. They share the fixture's
 * server, keys, launcher and home folder, in which `current` points to versions/45 until an
 * install succeeds.
 */
#include "Services/Update/PackageUnpacker.h"
#include "Services/Update/UpdateManifest.h"
#include "Services/Update/UpdateService.h"
#include "Services/Update/UpdateVerifier.h"

#include "UpdateServiceFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using UpdatePackageKit::Entry;

using namespace UpdateTesting;

TEST(UpdateManifest, DecodesRequiredAndOptionalKeysStrictly)
{
    // The unknown key is there to show that extra keys are ignored, so a server may add fields
    // without breaking copies already in use.
    const QByteArray full =
        manifestJson(46, newId, QStringLiteral("https://h/p"), QStringLiteral("ab"), QStringLiteral("c2ln"),
                     QJsonObject{{QStringLiteral("shortVersion"), QStringLiteral("3.2.0")},
                                 {QStringLiteral("notes"), QStringLiteral("Neu")},
                                 {QStringLiteral("unknown"), 1}});
    const auto decoded = UpdateManifest::decode(full);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->buildNumber, 46);
    EXPECT_EQ(decoded->shortVersion, QStringLiteral("3.2.0"));
    EXPECT_EQ(decoded->notes, QStringLiteral("Neu"));

    // A manifest without shortVersion and notes still decodes; only the five keys in the loop
    // below are required.
    EXPECT_TRUE(
        UpdateManifest::decode(manifestJson(46, newId, QStringLiteral("u"), QStringLiteral("s"), QStringLiteral("g"))));
    // Each required key is tried twice: first missing, then present again as an array. Both must
    // fail the whole manifest, so a wrong type is never replaced by a default.
    for (const char* key : {"versionId", "buildNumber", "url", "sha256", "signature"}) {
        QJsonObject object = QJsonDocument::fromJson(full).object();
        object.remove(QString::fromLatin1(key));
        EXPECT_FALSE(UpdateManifest::decode(QJsonDocument(object).toJson())) << key;
        object.insert(QString::fromLatin1(key), QJsonArray());
        EXPECT_FALSE(UpdateManifest::decode(QJsonDocument(object).toJson())) << key << " as array";
    }
    // A build number of 46.5 must be refused and not cut down to 46, which would pass as a newer
    // build.
    QJsonObject fractional = QJsonDocument::fromJson(full).object();
    fractional.insert(QStringLiteral("buildNumber"), 46.5);
    EXPECT_FALSE(UpdateManifest::decode(QJsonDocument(fractional).toJson()));
    // An optional key may be absent, but once present it needs the right type: notes as a number
    // fails the whole manifest.
    QJsonObject badNotes = QJsonDocument::fromJson(full).object();
    badNotes.insert(QStringLiteral("notes"), 3);
    EXPECT_FALSE(UpdateManifest::decode(QJsonDocument(badNotes).toJson()));
}

TEST(UpdateManifest, OffersOnlyAGreaterBuildWithAnotherIdAndASignature)
{
    struct Case {
        qint64 build;
        QString id;
        QString signature;
        bool offered;
    };
    // Measured against running build 45. Build 46 with another id and a signature is the only
    // offer; an equal or lower build, the running id under a higher number, or an empty signature
    // each suffices to refuse it.
    const Case cases[] = {
        {46, newId, QStringLiteral("c2ln"), true},
        {45, newId, QStringLiteral("c2ln"), false},
        {44, newId, QStringLiteral("c2ln"), false},
        {46, runningId, QStringLiteral("c2ln"), false},
        {46, newId, QString(), false},
    };
    for (const Case& c : cases) {
        UpdateManifest manifest;
        manifest.buildNumber = c.build;
        manifest.versionId = c.id;
        manifest.signature = c.signature;
        EXPECT_EQ(manifest.isNewerThan(45, runningId), c.offered) << c.build << " " << c.id.toStdString();
    }
}

TEST(UpdateVerifier, ChecksDigestInAnyCaseThenTheSignature)
{
    const auto keys = UpdatePackageKit::KeyPair::generate();
    const QByteArray data = "package bytes";
    const QString sha = UpdateVerifier::sha256Hex(data);
    // SHA-256 has 32 bytes, written as two hex digits each, which gives 64 characters.
    EXPECT_EQ(sha.size(), 64);
    // verify returns an error or nothing, so false means the package was accepted. The upper-case
    // digest shows that the comparison ignores case.
    EXPECT_FALSE(UpdateVerifier::verify(data, sha.toUpper(), keys.sign(data), keys.publicBase64()));

    // Maps "no error" to -1, so an unexpected acceptance shows up as a failed comparison instead
    // of reading an empty optional.
    const auto kindOf = [](const std::optional<UpdateError>& e) { return e ? int(e->kind) : -1; };
    // The changed data breaks the digest and the signature alike. The result is ChecksumMismatch,
    // which pins the order: the digest is compared before the signature.
    EXPECT_EQ(kindOf(UpdateVerifier::verify(data + "x", sha, keys.sign(data), keys.publicBase64())),
              int(UpdateErrorKind::ChecksumMismatch));
    // The signature is good here and only the key is unusable, so the error has to name the key
    // and not the signature.
    EXPECT_EQ(kindOf(UpdateVerifier::verify(data, sha, keys.sign(data), QStringLiteral("AAAA"))),
              int(UpdateErrorKind::InvalidPublicKey));
    EXPECT_EQ(kindOf(UpdateVerifier::verify(data, sha, keys.sign("other"), keys.publicBase64())),
              int(UpdateErrorKind::SignatureInvalid));
    // A signature that cannot be decoded is reported like one that does not match; callers get no
    // separate kind for it.
    EXPECT_EQ(kindOf(UpdateVerifier::verify(data, sha, QStringLiteral("not base64!"), keys.publicBase64())),
              int(UpdateErrorKind::SignatureInvalid));
    const auto otherKeys = UpdatePackageKit::KeyPair::generate();
    EXPECT_EQ(kindOf(UpdateVerifier::verify(data, sha, otherKeys.sign(data), keys.publicBase64())),
              int(UpdateErrorKind::SignatureInvalid));
    EXPECT_EQ(UpdateError::of(UpdateErrorKind::ChecksumMismatch).description(),
              QStringLiteral("Prüfsumme der heruntergeladenen Datei stimmt nicht."));
}

TEST(PackageUnpacker, RefusesPathsAndLinksThatLeaveTheFolder)
{
    struct Case {
        const char* entry;
        const char* target;
        bool safe;
    };
    // A target is resolved from the folder of its entry. From share/a, "../bin/nevrel" ends at
    // bin/nevrel inside the package, while "../../x" climbs one level above it. Entry "a" lies at
    // the top, so ".." already leaves. Absolute targets are refused, and so is a link whose own
    // path lies outside, however harmless its target.
    const Case links[] = {
        {"share/a", "b", true}, {"share/a", "../bin/nevrel", true}, {"share/a", "../../x", false},
        {"a", "..", false},     {"share/a", "/etc/passwd", false},  {"../a", "b", false},
    };
    for (const Case& c : links) {
        EXPECT_EQ(PackageUnpacker::isSafeLinkTarget(QString::fromLatin1(c.entry), QString::fromLatin1(c.target)),
                  c.safe)
            << c.entry << " -> " << c.target;
    }
    // The path is judged after following its parts: "a/../../b" goes down one level and up two, so
    // it ends outside, while a leading "./" changes nothing. Absolute paths are refused.
    EXPECT_FALSE(PackageUnpacker::isSafeEntryPath(QStringLiteral("/abs")));
    EXPECT_FALSE(PackageUnpacker::isSafeEntryPath(QStringLiteral("a/../../b")));
    EXPECT_TRUE(PackageUnpacker::isSafeEntryPath(QStringLiteral("./bin/nevrel")));
}

TEST_F(UpdateServiceTest, ACheckReportsANewerBuildAndForgetsItWhenTheServerNoLongerOffersIt)
{
    auto service = makeService();
    publish(UpdatePackageKit::package(appId, 46, newId));
    ASSERT_TRUE(checkAndWait(*service));
    EXPECT_EQ(service->state(), UpdateState::available(46, std::nullopt));
    ASSERT_TRUE(service->availableManifest());

    // A failing server leaves the known offer in place.
    server->route("GET", "/apps/nevrel/version.json", TestResponse::empty(500));
    ASSERT_TRUE(checkAndWait(*service));
    EXPECT_EQ(service->state().kind, UpdateState::Kind::Available);

    // The server now offers exactly what is running. This successful answer, unlike the failure
    // before it, has to clear the remembered manifest as well as the state.
    publish(UpdatePackageKit::package(appId, 45, runningId), 45, runningId);
    ASSERT_TRUE(checkAndWait(*service));
    EXPECT_EQ(service->state(), UpdateState::upToDate());
    EXPECT_FALSE(service->availableManifest());

    // Without a known offer a failure falls back to idle.
    server->route("GET", "/apps/nevrel/version.json", TestResponse::json("{\"versionId\": 1}"));
    ASSERT_TRUE(checkAndWait(*service));
    EXPECT_EQ(service->state(), UpdateState::idle());
}

TEST_F(UpdateServiceTest, AnOlderCheckFinishingLateNeverOverwritesANewerResult)
{
    auto service = makeService();
    // This answer never comes, so the first check stays open while the second one runs to its end.
    server->route("GET", "/apps/nevrel/version.json", TestResponse::never());
    service->checkForUpdates();
    // The request must have reached the server before the route is changed. Otherwise the first
    // check could get the new answer, and no late result would be left to test.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return server->requestsTo("/apps/nevrel/version.json").size() == 1; }));
    publish(UpdatePackageKit::package(appId, 45, runningId), 45, runningId);
    ASSERT_TRUE(checkAndWait(*service));
    ASSERT_EQ(service->state(), UpdateState::upToDate());
    // The first check now ends with a failure, which would set idle.
    int changes = 0;
    // Connected only after the second check has finished, so the counter sees nothing but what the
    // late failure causes.
    QObject::connect(service.get(), &UpdateService::stateChanged, [&] { ++changes; });
    server.reset(); // closes the connection the first check still waits on
    // Gives the closed connection time to reach the service. Without this wait the checks below
    // could pass before the failure has even arrived.
    TestEventLoop::spin(200);
    EXPECT_EQ(service->state(), UpdateState::upToDate());
    EXPECT_EQ(changes, 0);
}

TEST_F(UpdateServiceTest, InstallsASignedNewerBuildBesideTheOldOneAndRelaunches)
{
    auto service = makeService();
    publish(UpdatePackageKit::package(appId, 46, newId));
    ASSERT_TRUE(checkAndWait(*service));
    int quit = 0;
    QObject::connect(service.get(), &UpdateService::quitRequested, [&] { ++quit; });
    QList<UpdateState::Kind> seen;
    // Connected after the check, so the list holds only the states of the installation.
    QObject::connect(service.get(), &UpdateService::stateChanged, [&](const UpdateState& s) { seen.append(s.kind); });

    service->installUpdate();
    service->installUpdate(); // a second call while busy starts nothing
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !service->isBusy(); }));

    // One request proves that the second installUpdate call did not start another download.
    EXPECT_EQ(server->requestsTo("/pkg/update.tar.gz").size(), 1);
    // A successful install emits no further state after Installing; it ends with quitRequested
    // instead.
    EXPECT_EQ(seen, (QList<UpdateState::Kind>{UpdateState::Kind::Downloading, UpdateState::Kind::Installing}));
    EXPECT_EQ(current(), QStringLiteral("versions/46"));
    // The executable bit has to survive unpacking, or the relaunch could not start the program.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/versions/46/bin/nevrel")).isExecutable());
    // Links inside the package are kept as links with their relative target, not replaced by a
    // copy of the file.
    EXPECT_EQ(linkTarget(root + QStringLiteral("/versions/46/share/nevrel/latest")), QStringLiteral("notes.txt"));
    // The old version stays until the new one runs and removes it.
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/versions/45/bin/nevrel")));
    // The new copy is started through `current`, which already points to versions/46. The argument
    // carries the number of the replaced build.
    EXPECT_EQ(launcher.started, QStringList{root + QStringLiteral("/current/bin/nevrel --replaced-build 45")});
    EXPECT_EQ(quit, 1);
    // Nothing is left in the private staging folder.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("cache/nevrel/update")))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
    // In Qt's permission flags the last two hex digits stand for group and others. Zero after
    // masking with 0x0077 means that only the owner has access to the folder.
    EXPECT_EQ(QFileInfo(home.filePath(QStringLiteral("cache/nevrel/update"))).permissions() & 0x0077, 0);

    // Acts as the freshly started build 46: it must refuse to remove its own folder, but may
    // remove the replaced build 45.
    UpdateInstallation installation(root, root + QStringLiteral("/versions/46/bin/nevrel"));
    EXPECT_FALSE(installation.removeBuild(46));
    EXPECT_TRUE(installation.removeBuild(45));
}

TEST_F(UpdateServiceTest, RefusesPackagesThatFailAnyCheckAndKeepsTheOldCopy)
{
    const QByteArray good = UpdatePackageKit::package(appId, 46, newId);
    struct Case {
        const char* name;
        QByteArray package;
        // An empty digest or signature makes publish use the matching value for the package. Cases
        // that leave both empty therefore pass the verifier and fail only on what is inside the
        // archive.
        QString sha;
        QString signature;
        QString expected;
    };
    const auto otherKeys = UpdatePackageKit::KeyPair::generate();
    const QList<Case> cases = {
        {"bad digest",
         good,
         UpdateVerifier::sha256Hex("other"),
         {},
         QStringLiteral("Prüfsumme der heruntergeladenen Datei stimmt nicht.")},
        {"bad signature",
         good,
         {},
         otherKeys.sign(good),
         QStringLiteral("Signatur der heruntergeladenen Datei ist ungültig.")},
        {"older build inside",
         UpdatePackageKit::package(appId, 44, newId),
         {},
         {},
         QStringLiteral("Das Update-Paket enthält keine neuere Version.")},
        {"other application",
         UpdatePackageKit::package(QStringLiteral("org.example.Other"), 46, newId),
         {},
         {},
         QStringLiteral("Das Update gehört nicht zu dieser App.")},
        {"no program",
         UpdatePackageKit::tarGz({Entry::file(QStringLiteral("readme"), "x")}),
         {},
         {},
         QStringLiteral("Im Update-Archiv wurde keine App gefunden.")},
        {"escaping path",
         UpdatePackageKit::tarGz({Entry::file(QStringLiteral("../../escaped"), "x")}),
         {},
         {},
         QStringLiteral("Das Update-Archiv ist beschädigt oder unsicher: Pfad außerhalb des Pakets.")},
        {"escaping link",
         UpdatePackageKit::tarGz({Entry::link(QStringLiteral("bin/evil"), "../../../../etc")}),
         {},
         {},
         QStringLiteral("Das Update-Archiv ist beschädigt oder unsicher: Verknüpfung zeigt aus dem Paket heraus.")},
    };
    for (const Case& c : cases) {
        auto service = makeService();
        // The manifest promises build 46 with a new id in every case, so the check always makes an
        // offer. In the "older build inside" case only the package says 44, which shows that its
        // content is compared again after the download.
        publish(c.package, 46, newId, c.sha, c.signature);
        ASSERT_TRUE(checkAndWait(*service)) << c.name;
        ASSERT_EQ(service->state().kind, UpdateState::Kind::Available) << c.name;
        ASSERT_TRUE(installAndWait(*service)) << c.name;
        EXPECT_EQ(service->state(), UpdateState::failed(c.expected)) << c.name;
        // `current` and the versions folder must be as before after each failure. The next case
        // relies on it, since all cases share one installation.
        EXPECT_EQ(current(), QStringLiteral("versions/45")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/versions/46"))) << c.name;
        EXPECT_TRUE(launcher.started.isEmpty()) << c.name;
        // The user dismisses the alert: back to the offer.
        service->dismissError();
        EXPECT_EQ(service->state(), UpdateState::available(46, std::nullopt)) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("escaped"))));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/escaped")));
}

TEST_F(UpdateServiceTest, AFailedRelaunchIsReportedAsInstalledNotFailed)
{
    // Only the start of the new copy fails; download, checks and the switch of `current` still
    // succeed.
    launcher.succeeds = false;
    auto service = makeService();
    publish(UpdatePackageKit::package(appId, 46, newId));
    ASSERT_TRUE(checkAndWait(*service));
    int quit = 0;
    QObject::connect(service.get(), &UpdateService::quitRequested, [&] { ++quit; });
    ASSERT_TRUE(installAndWait(*service));
    // The new build is already in place at this point, so a failed state would mislead the user.
    // No quit is requested either, because no other copy has taken over.
    EXPECT_EQ(service->state(), UpdateState::installedRestartNeeded());
    EXPECT_EQ(current(), QStringLiteral("versions/46"));
    EXPECT_EQ(quit, 0);
}

TEST_F(UpdateServiceTest, ACopyOutsideTheUserInstallationOnlyReportsUpdates)
{
    // The service is told that it runs from a build folder outside the installation root, so it
    // may check for updates but has nothing it could replace.
    auto service = makeService(home.filePath(QStringLiteral("build/app/Nevrel/nevrel")));
    EXPECT_FALSE(service->canInstall());
    publish(UpdatePackageKit::package(appId, 46, newId));
    ASSERT_TRUE(checkAndWait(*service));
    EXPECT_EQ(service->state().kind, UpdateState::Kind::Available);
    service->installUpdate();
    // Read straight after the call without waiting: the refusal happens inside installUpdate
    // itself.
    EXPECT_EQ(service->state(), UpdateState::failed(UpdateInstallation::notSelfUpdatingText()));
    // Leaves time for a download started by mistake to reach the server before its request list is
    // checked.
    TestEventLoop::spin(50);
    EXPECT_TRUE(server->requestsTo("/pkg/update.tar.gz").isEmpty());
}

TEST_F(UpdateServiceTest, APlainHttpDownloadAddressIsRefused)
{
    auto service = makeService();
    const QByteArray package = UpdatePackageKit::package(appId, 46, newId);
    // Digest and signature both match the package, so the http address is the only ground for
    // refusal.
    server->route("GET", "/apps/nevrel/version.json",
                  TestResponse::json(manifestJson(46, newId, QStringLiteral("http://127.0.0.1:1/p.tar.gz"),
                                                  UpdateVerifier::sha256Hex(package), keys.sign(package))));
    ASSERT_TRUE(checkAndWait(*service));
    service->installUpdate();
    EXPECT_EQ(service->state(), UpdateState::failed(QStringLiteral("Ungültige Download-URL.")));
    EXPECT_FALSE(service->isBusy());
}

TEST(UpdateInstallation, AFailedSwitchLeavesCurrentAsItWas)
{
    QTemporaryDir home;
    const QString root = home.filePath(QStringLiteral("nevrel"));
    // `current` is a real folder here, so no link can be renamed over it.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/current/keep")));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("tree/bin"))));
    // The executable path stays empty, as install needs only the root and the unpacked tree here.
    const UpdateInstallation installation(root, QString());
    const auto error = installation.install(home.filePath(QStringLiteral("tree")), 46);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, UpdateErrorKind::InstallFailed);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/current/keep")).isDir());
    // A failed switch must not leave the new version's folder behind, since `current` would never
    // lead to it.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/versions/46")));
}

TEST(UpdateStaging, RemovesLeftoverAttemptsAndKeepsOtherFiles)
{
    QTemporaryDir home;
    const UpdateStaging staging(home.filePath(QStringLiteral("cache/nevrel/update")));
    const auto first = staging.createAttempt();
    const auto second = staging.createAttempt();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(QFileInfo(*first).fileName().startsWith(QStringLiteral("NevrelUpdate-")));
    // The file also makes the first attempt a folder with content, which removeLeftovers has to
    // delete completely. The second write fails because writeExclusive never replaces an existing
    // file.
    EXPECT_TRUE(UpdateStaging::writeExclusive(*first + QStringLiteral("/update.tar.gz"), "x"));
    EXPECT_FALSE(UpdateStaging::writeExclusive(*first + QStringLiteral("/update.tar.gz"), "y"));
    QFile other(staging.base() + QStringLiteral("/unrelated"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // Counts the two attempt folders. The file "unrelated" lacks their name prefix, so it is
    // neither counted nor deleted.
    EXPECT_EQ(staging.removeLeftovers(), 2);
    EXPECT_TRUE(QFileInfo::exists(staging.base() + QStringLiteral("/unrelated")));
}
