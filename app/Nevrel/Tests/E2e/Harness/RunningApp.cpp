#include "RunningApp.h"

#include <QFile>
#include <QProcess>

#include <csignal>

RunningApp::RunningApp() = default;

RunningApp::~RunningApp()
{
    stop();
}

QString RunningApp::executable()
{
    return QStringLiteral(NEVREL_E2E_APP);
}

bool RunningApp::start(const QProcessEnvironment& environment, QString* error, const QStringList& arguments)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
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
        code = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    }
    collect();
    m_process.reset();
    return code;
}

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

qint64 RunningApp::procField(const char* file, const QByteArray& field) const
{
    if (!isRunning())
        return 0;
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid()).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            return parts.size() >= 2 ? parts.at(1).toLongLong() * 1024 : 0;
        }
    }
    return 0;
}

qint64 RunningApp::residentBytes() const
{
    return procField("status", "VmRSS");
}

qint64 RunningApp::proportionalBytes() const
{
    return procField("smaps_rollup", "Pss");
}

qint64 RunningApp::privateDirtyBytes() const
{
    return procField("smaps_rollup", "Private_Dirty");
}
