#include "Support/PrivateSoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

// The sound server's own graph: a dummy clock at 48 kHz like the common
// microphones. The microphone itself is the PulseAudio service's pipe
// source, loaded once the service answers. The "default" metadata, where
// the default input is chosen, comes from the session manager alone: with
// a second one here the PulseAudio service could write the choice into the
// one the session manager does not read.
const char* pipeWireConfig = R"(context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver priority.driver = 20000 } }
]
)";

} // namespace

QString PrivateSoundServer::name(Kind kind)
{
    return kind == Kind::pulseAudio ? QStringLiteral("PulseAudio") : QStringLiteral("PipeWire (PulseAudio-Dienst)");
}

PrivateSoundServer::PrivateSoundServer(Kind kind)
{
    const QString root = m_folder.path();
    QDir(root).mkpath(QStringLiteral("run"));
    QDir(root).mkpath(QStringLiteral("home"));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
    m_environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), root + QStringLiteral("/run"));
    m_environment.remove(QStringLiteral("PULSE_SERVER"));
    m_environment.remove(QStringLiteral("DISPLAY"));
    const bool started = kind == Kind::pulseAudio ? startPulseAudio() : startPipeWire();
    if (!started) {
        return;
    }
    m_environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_socket);
    if (!waitForSineDefault()) {
        return;
    }
    if (!m_tone.start(m_pipe)) {
        m_error = m_tone.error();
        return;
    }
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_socket).toLocal8Bit());
}

PrivateSoundServer::~PrivateSoundServer()
{
    // Last started, first ended: the services before the server they use.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess& process = **it;
        if (process.state() == QProcess::NotRunning) {
            continue;
        }
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
}

QProcess* PrivateSoundServer::launch(const QString& program, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        m_error = program + QStringLiteral(" ist nicht installiert (scripts/deps)");
        return nullptr;
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Appended, so a restarted helper keeps what its first run said.
    process->setStandardOutputFile(m_folder.filePath(program + QStringLiteral(".log")), QIODevice::Append);
    process->start(program, arguments);
    if (!process->waitForStarted(5000)) {
        m_error = program + QStringLiteral(" startet nicht: ") + process->errorString();
        return nullptr;
    }
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

bool PrivateSoundServer::startPulseAudio()
{
    m_socket = m_folder.filePath(QStringLiteral("run/native"));
    m_pipe = m_folder.filePath(QStringLiteral("run/microphone"));
    return launch(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                   QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + m_socket,
                   QStringLiteral("-L"), pipeSourceModule(QStringLiteral("sine"), m_pipe)}) != nullptr;
}

bool PrivateSoundServer::startPipeWire()
{
    // The session manager and the PulseAudio service want a session bus.
    QProcess* bus = launch(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1"),
                            QStringLiteral("--address=unix:path=") + m_folder.filePath(QStringLiteral("run/bus"))});
    if (!bus) {
        return false;
    }
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                         QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("run/bus")));
    const QString config = m_folder.filePath(QStringLiteral("pipewire.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(pipeWireConfig) < 0) {
        m_error = QStringLiteral("PipeWire-Konfiguration nicht geschrieben");
        return false;
    }
    file.close();
    if (!launch(QStringLiteral("pipewire"), {QStringLiteral("-c"), config})) {
        return false;
    }
    // The session manager and the PulseAudio service each give up at once
    // when the server does not answer yet ("Failed to connect to
    // PipeWire"); its socket file appearing is not enough on a busy machine.
    if (!waitForPipeWireCore()) {
        return false;
    }
    m_sessionManager = launch(QStringLiteral("wireplumber"), {});
    if (!m_sessionManager || !launch(QStringLiteral("pipewire-pulse"), {})) {
        return false;
    }
    m_socket = m_folder.filePath(QStringLiteral("run/pulse/native"));
    m_pipe = m_folder.filePath(QStringLiteral("run/microphone"));
    m_loadsPipeSource = true;
    return true;
}

bool PrivateSoundServer::waitForPipeWireCore()
{
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QProcess query;
        query.setProcessEnvironment(m_environment);
        query.start(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")});
        if (!query.waitForStarted(5000)) {
            m_error = QStringLiteral("pw-cli startet nicht (scripts/deps)");
            return false;
        }
        query.waitForFinished(5000);
        if (query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0) {
            return true;
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("PipeWire antwortet nicht: ") + logTail(QStringLiteral("pipewire"));
    return false;
}

QString PrivateSoundServer::logTail(const QString& program) const
{
    QFile log(m_folder.filePath(program + QStringLiteral(".log")));
    if (!log.open(QIODevice::ReadOnly)) {
        return QStringLiteral("(kein Protokoll)");
    }
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QStringLiteral(" | "));
}

QString PrivateSoundServer::pipeSourceModule(const QString& name, const QString& pipe) const
{
    return QStringLiteral("module-pipe-source source_name=%1 format=s16le rate=%2 channels=1 file=%3")
        .arg(name)
        .arg(RealTimeTone::sampleRate)
        .arg(pipe);
}

bool PrivateSoundServer::addSilentSource(const QString& name)
{
    const QString pipe = m_folder.filePath(QStringLiteral("run/") + name);
    return pactl(QStringList{QStringLiteral("load-module")} +
                     pipeSourceModule(name, pipe).split(u' ', Qt::SkipEmptyParts),
                 nullptr);
}

bool PrivateSoundServer::addSpeaker(const QString& name)
{
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name},
               nullptr)) {
        return false;
    }
    // PipeWire's PulseAudio service makes the sink a moment later.
    const QDeadlineTimer deadline(20000);
    QString current;
    while (!deadline.hasExpired()) {
        if (pactl({QStringLiteral("set-default-sink"), name}, nullptr) &&
            pactl({QStringLiteral("get-default-sink")}, &current) && current == name) {
            return true;
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("kein Lautsprecher „%1“ als Standard-Ausgang (zuletzt: „%2“)").arg(name, current);
    return false;
}

bool PrivateSoundServer::setDefaultSource(const QString& name)
{
    return pactl({QStringLiteral("set-default-source"), name}, nullptr);
}

QStringList PrivateSoundServer::recordingSources()
{
    QString sources;
    QString outputs;
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources) ||
        !pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}, &outputs)) {
        return {};
    }
    // Both lists start each line with an index; a record stream's second
    // column is the index of its source.
    QHash<QString, QString> names;
    for (const QString& line : sources.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList columns = line.split(u'\t');
        if (columns.size() > 1) {
            names.insert(columns[0], columns[1]);
        }
    }
    QStringList recording;
    for (const QString& line : outputs.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList columns = line.split(u'\t');
        if (columns.size() > 1) {
            recording << names.value(columns[1], columns[1]);
        }
    }
    return recording;
}

std::optional<QStringList> PrivateSoundServer::playbackStreams()
{
    QString listing;
    if (!pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &listing)) {
        return std::nullopt;
    }
    QStringList names;
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("media.name = "))) {
            names << trimmed.mid(13).remove(u'"');
        }
    }
    return names;
}

bool PrivateSoundServer::pactl(const QStringList& arguments, QString* output)
{
    QProcess query;
    query.setProcessEnvironment(m_environment);
    query.start(QStringLiteral("pactl"), arguments);
    if (!query.waitForStarted(5000)) {
        m_error = QStringLiteral("pactl startet nicht (scripts/deps)");
        return false;
    }
    query.waitForFinished(5000);
    if (output) {
        *output = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0;
}

// The server is ready once the tone's pipe source is the default input
// (PulseAudio at once; PipeWire once its PulseAudio service answers, took
// the module and its session manager ran).
bool PrivateSoundServer::waitForSineDefault()
{
    const QDeadlineTimer deadline(30000);
    QString last;
    int restarts = 0;
    bool loaded = !m_loadsPipeSource;
    while (!deadline.hasExpired()) {
        if (!loaded) {
            loaded = pactl(QStringList{QStringLiteral("load-module")} +
                               pipeSourceModule(QStringLiteral("sine"), m_pipe).split(u' ', Qt::SkipEmptyParts),
                           nullptr);
        }
        if (loaded && pactl({QStringLiteral("set-default-source"), QStringLiteral("sine")}, nullptr) &&
            pactl({QStringLiteral("get-default-source")}, &last) && last == QStringLiteral("sine")) {
            return true;
        }
        if (!m_error.isEmpty()) {
            return false;
        }
        // Without its session manager PipeWire names no default input and
        // links no recording; one that ended is started again.
        if (m_sessionManager && restarts < 3 &&
            (m_sessionManager->state() == QProcess::NotRunning || m_sessionManager->waitForFinished(0))) {
            ++restarts;
            m_sessionManager = launch(QStringLiteral("wireplumber"), {});
            if (!m_sessionManager) {
                return false;
            }
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("kein Ton als Standard-Eingang (zuletzt: „%1“)").arg(last);
    if (m_sessionManager) {
        m_error += QStringLiteral("; wireplumber: ") + logTail(QStringLiteral("wireplumber"));
    }
    return false;
}
