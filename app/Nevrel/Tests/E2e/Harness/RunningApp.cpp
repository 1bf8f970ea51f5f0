/*
 * Runs the application as a child process and gathers its output and memory figures. `start`
 * creates the process object; output then waits in its pipe until `collect` moves it into
 * `m_output`, which happens on each `log` call and once more in `stop`. The log therefore outlives
 * the process and can still be searched after it has ended.
 */
#include "RunningApp.h"

#include <QFile>
#include <QProcess>

#include <csignal>

// Defined here because the header only declares QProcess, and destroying the unique_ptr needs the
// full type.
RunningApp::RunningApp() = default;

RunningApp::~RunningApp()
{
    stop();
}

QString RunningApp::executable()
{
    // Another build may be measured in its place.
    return qEnvironmentVariable("NEVREL_E2E_APP", QStringLiteral(NEVREL_E2E_APP));
}

bool RunningApp::start(const QProcessEnvironment& environment, QString* error, const QStringList& arguments)
{
    // `m_output` is not cleared, so after a second start the log continues behind the first run's
    // lines.
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    // Standard error, where the log goes, joins standard output, so the single `readAll` in
    // `collect` gets both in one stream.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // In its HOME, as a desktop starts it: a file dialog opens there, and a
    // folder made in one stays in the sandbox, not where the test ran.
    if (environment.contains(QStringLiteral("HOME")))
        m_process->setWorkingDirectory(environment.value(QStringLiteral("HOME")));
    m_process->start(executable(), arguments);
    if (!m_process->waitForStarted(10000)) {
        *error = QStringLiteral("the application did not start: ") + m_process->errorString();
        return false;
    }
    return true;
}

bool RunningApp::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 RunningApp::pid() const
{
    return m_process ? m_process->processId() : 0;
}

// Waits up to 15 seconds for a regular end and 5 more after a kill. A signal number of 0 stands
// for SIGTERM, which `terminate` sends. Without a process the result is -1.
int RunningApp::stop(int signalNumber)
{
    if (!m_process)
        return -1;
    int code = -1;
    if (m_process->state() != QProcess::NotRunning) {
        if (signalNumber == 0)
            m_process->terminate();
        else
            ::kill(pid_t(m_process->processId()), signalNumber);
        if (m_process->waitForFinished(15000)) {
            code = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
        } else {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    } else {
        // It had ended by itself before: its own exit code is reported, or -1 after a crash.
        code = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    }
    // Must precede the reset, as output not yet read is lost with the process object.
    collect();
    m_process.reset();
    return code;
}

// Const so that `log` can be const too; `m_output` is mutable for this.
void RunningApp::collect() const
{
    if (!m_process)
        return;
    // What the pipe holds now, also when the event loop has not looked yet.
    if (m_process->state() == QProcess::Running)
        m_process->waitForReadyRead(0);
    m_output += m_process->readAll();
}

QString RunningApp::log() const
{
    collect();
    return QString::fromUtf8(m_output);
}

QStringList RunningApp::linesWith(const QString& text) const
{
    QStringList found;
    for (const QString& line : log().split(QLatin1Char('\n'))) {
        if (line.contains(text))
            found.append(line);
    }
    return found;
}

RunningApp::Memory RunningApp::memory() const
{
    Memory memory;
    if (!isRunning())
        return memory;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid()));
    if (!rollup.open(QIODevice::ReadOnly))
        return memory;
    // A line such as "Rss:   1234 kB" becomes "Rss:", "1234" and "kB", and is stored as 1234 *
    // 1024 = 1263616 bytes. Lines with other names are passed over.
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const qint64 bytes = parts.at(1).toLongLong() * 1024;
        if (parts.first() == "Rss:")
            memory.resident = bytes;
        else if (parts.first() == "Pss:")
            memory.proportional = bytes;
        else if (parts.first() == "Private_Clean:")
            memory.privateBytes += bytes;
        else if (parts.first() == "Private_Dirty:") {
            // Dirty pages count twice on purpose of the two fields: 100 kB clean and 300 kB dirty
            // give 400 kB in `privateBytes` and 300 kB in `privateDirty`.
            memory.privateBytes += bytes;
            memory.privateDirty = bytes;
        }
    }
    return memory;
}
