#pragma once

// The throw-away GNOME Keyring that with-test-keyring.sh starts: calls to
// its Secret Service and locking and unlocking its login keyring. Only for
// binaries run through that wrapper.

#include "Platform/SecretJobThread.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>

#include <cstdio>

#include <gtest/gtest.h>

namespace TestKeyring {

inline const QString busName = QStringLiteral("org.freedesktop.secrets");
inline const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A secret as the Secret Service passes it: session, parameters, value,
// content type.
struct PlainSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace TestKeyring

Q_DECLARE_METATYPE(TestKeyring::PlainSecret)

namespace TestKeyring {

inline QDBusArgument& operator<<(QDBusArgument& argument, const PlainSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, PlainSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

inline QDBusMessage callSecrets(const QString& path, const QString& interface, const QString& method,
                                const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

inline bool loginKeyringLocked()
{
    const QDBusMessage reply = callSecrets(loginCollection, "org.freedesktop.DBus.Properties", "Get",
                                           {"org.freedesktop.Secret.Collection", "Locked"});
    return reply.type() != QDBusMessage::ReplyMessage ||
           qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool();
}

inline bool lockLoginKeyring()
{
    const QDBusMessage reply =
        callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                    {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)})});
    return reply.type() == QDBusMessage::ReplyMessage && loginKeyringLocked();
}

// Unlocks with the password the wrapper gave the keyring (one line break),
// without a prompt.
inline bool unlockLoginKeyring()
{
    qDBusRegisterMetaType<PlainSecret>();
    const QDBusMessage session = callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                             "OpenSession", {"plain", QVariant::fromValue(QDBusVariant(QString()))});
    if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() != 2) {
        std::fprintf(stderr, "session: %s %s\n", qPrintable(session.errorName()), qPrintable(session.errorMessage()));
        return false;
    }
    const PlainSecret password{
        qvariant_cast<QDBusObjectPath>(session.arguments().at(1)), {}, QByteArray("\n"), "text/plain"};
    const QDBusMessage reply =
        callSecrets("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                    "UnlockWithMasterPassword",
                    {QVariant::fromValue(QDBusObjectPath(loginCollection)), QVariant::fromValue(password)});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "unlock: %s %s\n", qPrintable(reply.errorName()), qPrintable(reply.errorMessage()));
    }
    return reply.type() == QDBusMessage::ReplyMessage && !loginKeyringLocked();
}

// Stops the keyring's daemon and starts a new one on the same login keyring
// (unlocked again), as a session restarting gnome-keyring-daemon does; true
// once the new one answers.
inline bool restartKeyring()
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(qEnvironmentVariable("NEVREL_TEST_KEYRING_TOOL"), {QStringLiteral("--restart")});
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0 &&
           !loginKeyringLocked();
}

// True when the process runs inside the wrapper's sandbox, never against
// the user's own keyring.
inline bool insideSandbox()
{
    const QString sandbox = qEnvironmentVariable("NEVREL_TEST_KEYRING");
    return !sandbox.isEmpty() &&
           QDir::cleanPath(qEnvironmentVariable("HOME")).startsWith(QDir::cleanPath(sandbox) + '/') &&
           !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// The job thread of the process's secret-service backends, as a test's
// main function owns it (runWithJobThread).
inline SecretJobThread* processJobs = nullptr;

inline SecretJobThread& jobs()
{
    Q_ASSERT(processJobs != nullptr);
    return *processJobs;
}

// Runs the tests with the process's job thread, made before the first test
// and joined after the last one, as the application's main function does.
inline int runWithJobThread()
{
    SecretJobThread owner;
    processJobs = &owner;
    const int result = RUN_ALL_TESTS();
    processJobs = nullptr;
    return result;
}

// The main function of a keyring test binary: refuses to run outside the
// sandbox, then runs the tests with a Qt application.
inline int runTests(int argc, char** argv)
{
    if (!insideSandbox()) {
        std::fprintf(stderr, "Run this through with-test-keyring.sh; it needs a throw-away keyring.\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return runWithJobThread();
}

} // namespace TestKeyring
