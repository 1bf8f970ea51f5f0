#include "DesktopSandbox.h"

#include "TestEventLoop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

namespace {

// Without an X server or a bus there is no desktop to run in (a reason to
// skip); the keyring and the input tool are checked when used (a failure).
const QStringList neededPrograms{QStringLiteral("Xvfb"), QStringLiteral("dbus-daemon")};

// Reads a process's standard output until `parse` finds what it needs.
template <typename Parse>
bool readUntil(QProcess& process, int timeoutMs, Parse parse)
{
    QByteArray output;
    return TestEventLoop::waitUntil(
               [&] {
                   output += process.readAllStandardOutput();
                   return parse(output) || process.state() == QProcess::NotRunning;
               },
               timeoutMs) &&
           parse(output);
}

} // namespace

DesktopSandbox::DesktopSandbox()
    : m_root(QDir::tempPath() + QStringLiteral("/nevrel-e2e.XXXXXX"))
{
    for (const char* folder : {"home", "config", "data", "cache", "run", "scratch"})
        QDir(m_root.path()).mkpath(QLatin1String(folder));
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

DesktopSandbox::~DesktopSandbox()
{
    if (!m_busConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_busConnectionName);
    end(m_trayHost);
    end(m_windowManager);
    end(m_keyring);
    end(m_bus);
    end(m_xvfb);
}

std::optional<QString> DesktopSandbox::missingProgram()
{
    for (const QString& program : neededPrograms) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program;
    }
    return std::nullopt;
}

QString DesktopSandbox::home() const
{
    return m_root.path() + QStringLiteral("/home");
}
QString DesktopSandbox::configHome() const
{
    return m_root.path() + QStringLiteral("/config");
}
QString DesktopSandbox::runtimeDir() const
{
    return m_root.path() + QStringLiteral("/run");
}
QString DesktopSandbox::scratch() const
{
    return m_root.path() + QStringLiteral("/scratch");
}

QProcessEnvironment DesktopSandbox::environment() const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    // No desktop settings daemon and no accessibility bus in the sandbox.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
    if (!m_display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return env;
}

bool DesktopSandbox::start(QString* error)
{
    if (!m_root.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    return startDisplay(error) && startBus(error) && startKeyring(error);
}

bool DesktopSandbox::startDisplay(QString* error)
{
    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->setProcessEnvironment(environment());
    m_xvfb->setStandardErrorFile(QProcess::nullDevice());
    // Xvfb picks a free display itself and writes its number to stdout.
    // Nothing on this desktop draws with OpenGL: without GLX the server does
    // not load Mesa's software renderer at its start (about a second).
    m_xvfb->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                   QStringLiteral("-noreset"), QStringLiteral("-extension"), QStringLiteral("GLX")});
    QString number;
    const bool ok = readUntil(*m_xvfb, 20000, [&](const QByteArray& output) {
        if (!output.contains('\n'))
            return false;
        number = QString::fromLatin1(output.left(output.indexOf('\n')).trimmed());
        return true;
    });
    if (!ok || number.isEmpty()) {
        *error = QStringLiteral("Xvfb gave no display");
        return false;
    }
    m_display = QLatin1Char(':') + number;
    return true;
}

bool DesktopSandbox::startWindowManager(QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty()) {
        *error = QStringLiteral("openbox is missing (scripts/deps installs it)");
        return false;
    }
    m_windowManager = std::make_unique<QProcess>();
    m_windowManager->setProcessEnvironment(environment());
    m_windowManager->setStandardOutputFile(QProcess::nullDevice());
    m_windowManager->setStandardErrorFile(QProcess::nullDevice());
    m_windowManager->start(program, {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(10000)) {
        *error = QStringLiteral("openbox did not start");
        return false;
    }
    return true;
}

bool DesktopSandbox::startTrayHost(QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (program.isEmpty()) {
        *error = QStringLiteral("trayer is missing (scripts/deps installs it)");
        return false;
    }
    m_trayHost = std::make_unique<QProcess>();
    m_trayHost->setProcessEnvironment(environment());
    m_trayHost->setStandardOutputFile(QProcess::nullDevice());
    m_trayHost->setStandardErrorFile(QProcess::nullDevice());
    // A strip at the top right as wide as its icons, kept above other
    // windows, so that the icon is always where a click reaches it.
    m_trayHost->start(program, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                                QStringLiteral("true"), QStringLiteral("--SetPartialStrut"), QStringLiteral("true"),
                                QStringLiteral("--expand"), QStringLiteral("false")});
    if (!m_trayHost->waitForStarted(10000)) {
        *error = QStringLiteral("trayer did not start");
        return false;
    }
    return true;
}

void DesktopSandbox::stopTrayHost()
{
    end(m_trayHost);
}

bool DesktopSandbox::startBus(QString* error)
{
    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessEnvironment(environment());
    m_bus->setStandardErrorFile(QProcess::nullDevice());
    const QString address = QStringLiteral("unix:path=") + m_root.path() + QStringLiteral("/bus");
    QString configuration = QStringLiteral("--session");
    if (!m_keyringOnDemand) {
        const QString file = writeBusConfigurationWithoutKeyring();
        if (file.isEmpty()) {
            *error = QStringLiteral("cannot write the bus's configuration");
            return false;
        }
        configuration = QStringLiteral("--config-file=") + file;
    }
    m_bus->start(QStringLiteral("dbus-daemon"),
                 {configuration, QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
                  QStringLiteral("--address=") + address, QStringLiteral("--print-address=1")});
    const bool ok = readUntil(*m_bus, 20000, [](const QByteArray& output) { return output.contains('\n'); });
    if (!ok) {
        *error = QStringLiteral("the session bus did not start");
        return false;
    }
    m_busAddress = address;
    m_busConnectionName = QStringLiteral("nevrel-e2e-") + QUuid::createUuid().toString(QUuid::Id128);
    if (!QDBusConnection::connectToBus(m_busAddress, m_busConnectionName).isConnected()) {
        *error = QStringLiteral("cannot connect to the private session bus");
        return false;
    }
    return true;
}

QString DesktopSandbox::writeBusConfigurationWithoutKeyring() const
{
    // The system's on-demand services (the accessibility bus, the keyring's
    // prompter), but none that starts the keyring's daemon.
    const QString services = m_root.path() + QStringLiteral("/bus-services");
    QDir(m_root.path()).mkpath(QStringLiteral("bus-services"));
    const QDir system(QStringLiteral("/usr/share/dbus-1/services"));
    for (const QString& name : system.entryList({QStringLiteral("*.service")}, QDir::Files)) {
        QFile file(system.filePath(name));
        if (!file.open(QIODevice::ReadOnly) || file.readAll().contains("gnome-keyring-daemon"))
            continue;
        QFile::copy(system.filePath(name), services + QLatin1Char('/') + name);
    }
    const QString path = m_root.path() + QStringLiteral("/bus.conf");
    QFile configuration(path);
    if (!configuration.open(QIODevice::WriteOnly))
        return {};
    configuration.write(
        QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%1</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">120000</limit>
</busconfig>
)")
            .arg(services)
            .toUtf8());
    return configuration.error() == QFile::NoError ? path : QString();
}

bool DesktopSandbox::stopKeyring(QString* error)
{
    end(m_keyring);
    QDBusConnection bus(m_busConnectionName);
    if (!TestEventLoop::waitUntil(
            [&] {
                const QDBusReply<bool> owned =
                    bus.interface()->call(QStringLiteral("NameHasOwner"), QStringLiteral("org.freedesktop.secrets"));
                return owned.isValid() && !owned.value();
            },
            60000)) {
        *error = QStringLiteral("the keyring's daemon kept its name on the bus");
        return false;
    }
    m_keyringOwner.clear();
    return true;
}

bool DesktopSandbox::startKeyring(QString* error)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
        *error = QStringLiteral("gnome-keyring-daemon is missing (scripts/deps installs it)");
        return false;
    }
    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(environment());
    m_keyring->setProcessChannelMode(QProcess::MergedChannels);
    m_keyring->start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring->waitForStarted(10000)) {
        *error = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // Standard input up to its end is the password that creates and unlocks
    // the login keyring.
    m_keyring->write(keyringPassword.toUtf8());
    m_keyring->closeWriteChannel();
    // Only the bus is asked whether the name is owned: a call to the secret
    // service before that would start a second, locked daemon through bus
    // activation.
    if (!TestEventLoop::waitUntil([&] { return keyringUnlocked() || m_keyring->state() == QProcess::NotRunning; },
                                  30000) ||
        !keyringUnlocked()) {
        *error = QStringLiteral("the test keyring did not start: ") + QString::fromLocal8Bit(m_keyring->readAll());
        return false;
    }
    const QDBusReply<QString> owner =
        QDBusConnection(m_busConnectionName).interface()->serviceOwner(QStringLiteral("org.freedesktop.secrets"));
    m_keyringOwner = owner.isValid() ? owner.value() : QString();
    return true;
}

bool DesktopSandbox::keyringUnlocked() const
{
    QDBusConnection bus(m_busConnectionName);
    const QString service = QStringLiteral("org.freedesktop.secrets");
    const QDBusReply<bool> owned = bus.interface()->call(QStringLiteral("NameHasOwner"), service);
    if (!owned.isValid() || !owned.value())
        return false;
    QDBusInterface collection(service, QStringLiteral("/org/freedesktop/secrets/collection/login"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    const QDBusReply<QDBusVariant> locked = collection.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
    return locked.isValid() && !locked.value().variant().toBool();
}

bool DesktopSandbox::keyringDaemonAnswers() const
{
    QDBusConnection bus(m_busConnectionName);
    // A call of the service's own, answered (a daemon that is ending fails
    // it), then the name still held by the same daemon.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/collection/login"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    if (bus.call(call, QDBus::Block, 20000).type() != QDBusMessage::ReplyMessage)
        return false;
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(QStringLiteral("org.freedesktop.secrets"));
    return m_keyring && m_keyring->state() == QProcess::Running && owner.isValid() && owner.value() == m_keyringOwner;
}

bool DesktopSandbox::lockKeyring(QString* error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    call << QVariant::fromValue(
        QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
    const QDBusMessage reply = QDBusConnection(m_busConnectionName).call(call, QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = QStringLiteral("the test keyring did not lock: ") + reply.errorMessage();
        return false;
    }
    return true;
}

namespace {

// A secret as the Secret Service passes it: session, parameters, value,
// content type.
struct PlainSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

Q_DECLARE_METATYPE(PlainSecret)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const PlainSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PlainSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

bool DesktopSandbox::unlockKeyring(QString* error)
{
    qDBusRegisterMetaType<PlainSecret>();
    const QString service = QStringLiteral("org.freedesktop.secrets");
    const QString path = QStringLiteral("/org/freedesktop/secrets");
    QDBusConnection bus(m_busConnectionName);
    QDBusMessage open = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage session = bus.call(open, QDBus::Block, 20000);
    if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() != 2) {
        *error = QStringLiteral("no session with the test keyring: ") + session.errorMessage();
        return false;
    }
    const PlainSecret password{qvariant_cast<QDBusObjectPath>(session.arguments().at(1)),
                               {},
                               keyringPassword.toUtf8(),
                               QStringLiteral("text/plain")};
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")))
           << QVariant::fromValue(password);
    const QDBusMessage reply = bus.call(unlock, QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = QStringLiteral("the test keyring did not unlock: ") + reply.errorMessage();
        return false;
    }
    return true;
}

void DesktopSandbox::end(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process.reset();
}
