/*
 * Gives update tests a complete round trip without a real installation or network. SetUp() lays
 * out the folders and starts the server, makeService() builds a service that trusts this server
 * and signing key, and publish() puts a package with its manifest online. checkAndWait() and
 * installAndWait() then turn the service's asynchronous work into calls that return when it has
 * ended. The base address exists only after SetUp(), so the other steps depend on it.
 */
#pragma once

#include "Services/Update/UpdateService.h"
#include "Services/Update/UpdateVerifier.h"

#include "ConsoleTestServer.h"
#include "Support/FakeProcessLauncher.h"
#include "TestCertificateAuthority.h"
#include "TestEventLoop.h"
#include "UpdatePackageKit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

// A user installation in a temporary folder (build 45 running from
// versions/45, `current` pointing at it) and a loopback HTTPS update server
// with a signing key made at test time.
namespace UpdateTesting {

inline const QString runningId = QStringLiteral("1f2892e3-7fda-4b29-91ef-b4e5312d5bc9");
inline const QString newId = QStringLiteral("0d7c1b8e-2a55-4f4e-9d3c-6c1f1f3f8a10");
inline const QString appId = QStringLiteral("com.quillory.Nevrel");

// Created on first use and then shared by the whole test program. The server's certificate and the
// service's list of authorities must come from the same instance, or the TLS handshake fails.
inline const TestCertificateAuthority& authority()
{
    static const TestCertificateAuthority ca = TestCertificateAuthority::generate();
    return ca;
}

// The extra fields go in first and insert() replaces existing keys, so the named arguments win: an
// extra buildNumber of 99 with build 46 gives 46.
inline QByteArray manifestJson(qint64 build, const QString& id, const QString& url, const QString& sha256,
                               const QString& signature, const QJsonObject& extra = {})
{
    QJsonObject object = extra;
    object.insert(QStringLiteral("versionId"), id);
    object.insert(QStringLiteral("buildNumber"), build);
    object.insert(QStringLiteral("url"), url);
    object.insert(QStringLiteral("sha256"), sha256);
    object.insert(QStringLiteral("signature"), signature);
    return QJsonDocument(object).toJson();
}

// Returns the text of the link without resolving it, and an empty string if the path is missing or
// not a link. readlink adds no terminating zero, so the length has to come from n.
inline QString linkTarget(const QString& path)
{
    char buffer[1024];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QString::fromUtf8(buffer, int(n));
}

class UpdateServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        root = home.filePath(QStringLiteral("data/nevrel"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/versions/45/bin")));
        QFile exe(root + QStringLiteral("/versions/45/bin/nevrel"));
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        exe.write("#!/bin/sh\n");
        exe.close();
        exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The target is relative to the folder holding the link, so it resolves inside root and
        // current() reads back exactly "versions/45".
        ASSERT_EQ(::symlink("versions/45", QFile::encodeName(root + QStringLiteral("/current")).constData()), 0);
        ASSERT_TRUE(server->listen());
        // The port is known only once the server listens, so listen() has to come first.
        base = QStringLiteral("https://127.0.0.1:%1").arg(server->port());
    }

    // Without an argument the service believes it runs from versions/45 in root; another path lets
    // a test act as a copy started from elsewhere.
    std::unique_ptr<UpdateService> makeService(QString executable = {})
    {
        UpdateConfiguration configuration;
        configuration.manifestUrl = base + QStringLiteral("/apps/nevrel/version.json");
        configuration.publicKeyBase64 = keys.publicBase64();
        configuration.buildNumber = 45;
        configuration.buildIdentifier = runningId;
        configuration.applicationId = appId;
        if (executable.isEmpty()) {
            executable = root + QStringLiteral("/versions/45/bin/nevrel");
        }
        auto service = std::make_unique<UpdateService>(
            configuration, UpdateInstallation(root, executable),
            UpdateStaging(home.filePath(QStringLiteral("cache/nevrel/update"))), launcher);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the list of authorities, so only certificates issued by the test authority are
        // accepted.
        tls.setCaCertificates({authority().certificate()});
        service->setTlsConfiguration(tls);
        return service;
    }

    // Publishes a package and a manifest for it.
    void publish(const QByteArray& package, qint64 build = 46, const QString& id = newId, QString sha = {},
                 QString signature = {}, const QJsonObject& extra = {})
    {
        // An empty digest or signature means "compute the right one". A test that wants a mismatch
        // passes a wrong value, and only that part of the manifest is then wrong.
        if (sha.isEmpty()) {
            sha = UpdateVerifier::sha256Hex(package);
        }
        if (signature.isEmpty()) {
            signature = keys.sign(package);
        }
        server->route("GET", "/pkg/update.tar.gz", TestResponse{200, package, "application/gzip", {}, false});
        server->route("GET", "/apps/nevrel/version.json",
                      TestResponse::json(
                          manifestJson(build, id, base + QStringLiteral("/pkg/update.tar.gz"), sha, signature, extra)));
    }

    bool checkAndWait(UpdateService& service)
    {
        bool finished = false;
        // Connected before the check starts, so a finish signalled during the call itself is not
        // missed. The lambda refers to the local variable finished and must be disconnected before
        // returning, or a later check would write to a variable that is gone.
        const auto connection = QObject::connect(&service, &UpdateService::checkFinished, [&] { finished = true; });
        service.checkForUpdates();
        const bool done = TestEventLoop::waitUntil([&] { return finished; });
        QObject::disconnect(connection);
        return done;
    }

    // True means only that the service became idle within the wait, not that the install
    // succeeded; tests have to look at its state or at current() for that.
    bool installAndWait(UpdateService& service)
    {
        service.installUpdate();
        return TestEventLoop::waitUntil([&] { return !service.isBusy(); });
    }

    QString current() const { return linkTarget(root + QStringLiteral("/current")); }

    QTemporaryDir home;
    QString root;
    std::unique_ptr<ConsoleTestServer> server =
        std::make_unique<ConsoleTestServer>(authority().issue(QStringLiteral("updates.test")));
    QString base;
    // Made anew for each test. makeService() hands out the public half and publish() signs with
    // the secret one, so both have to use this same pair.
    UpdatePackageKit::KeyPair keys = UpdatePackageKit::KeyPair::generate();
    // Notes the programs the service starts instead of starting them.
    FakeProcessLauncher launcher;
};

} // namespace UpdateTesting
