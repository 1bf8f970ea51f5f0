#include "Support/SpeakerRecording.h"

#include "TestEventLoop.h"

#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <vector>

SpeakerRecording::SpeakerRecording(const QString& monitor)
    : m_monitor(monitor)
{
}

SpeakerRecording::~SpeakerRecording()
{
    if (m_recorder.state() == QProcess::NotRunning)
        return;
    m_recorder.terminate();
    if (!m_recorder.waitForFinished(3000)) {
        m_recorder.kill();
        m_recorder.waitForFinished(3000);
    }
}

bool SpeakerRecording::start(QString* error)
{
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
        *error = QStringLiteral("parec ist nicht installiert (scripts/deps)");
        return false;
    }
    m_recorder.setProcessChannelMode(QProcess::SeparateChannels);
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("--device=") + m_monitor, QStringLiteral("--format=s16le"),
                      QStringLiteral("--rate=%1").arg(sampleRate), QStringLiteral("--channels=1"),
                      QStringLiteral("--raw"), QStringLiteral("--latency-msec=10")});
    if (!m_recorder.waitForStarted(5000)) {
        *error = QStringLiteral("parec startet nicht: ") + m_recorder.errorString();
        return false;
    }
    // A tenth of a second of the speaker: the recording runs.
    if (!TestEventLoop::waitUntil([this] { return seconds() >= 0.1 || m_recorder.state() == QProcess::NotRunning; },
                                  20000) ||
        m_recorder.state() == QProcess::NotRunning) {
        *error = QStringLiteral("parec nimmt nichts auf: ") + QString::fromUtf8(m_recorder.readAllStandardError());
        return false;
    }
    return true;
}

double SpeakerRecording::seconds()
{
    collect();
    return double(m_samples) / sampleRate;
}

QList<double> SpeakerRecording::onsets()
{
    collect();
    return m_onsets.onsets();
}

bool SpeakerRecording::soundBeganAfter(double seconds)
{
    const QList<double> began = onsets();
    return std::any_of(began.begin(), began.end(), [seconds](double onset) { return onset > seconds; });
}

QString SpeakerRecording::heard()
{
    QStringList times;
    for (double onset : onsets())
        times << QString::number(onset, 'f', 2);
    return QStringLiteral("sounds began at %1 s of %2 s recorded %3")
        .arg(times.join(u' '))
        .arg(seconds(), 0, 'f', 2)
        .arg(recorderEnd());
}

QString SpeakerRecording::recorderEnd()
{
    if (m_recorder.state() != QProcess::NotRunning)
        return {};
    return QStringLiteral("parec ended (%1): %2")
        .arg(m_recorder.exitCode())
        .arg(QString::fromUtf8(m_recorder.readAllStandardError()).trimmed());
}

void SpeakerRecording::collect()
{
    m_partial += m_recorder.readAllStandardOutput();
    const qsizetype whole = m_partial.size() / 2;
    if (whole == 0)
        return;
    std::vector<qint16> samples(std::size_t(whole), 0);
    for (qsizetype i = 0; i < whole; ++i)
        samples[std::size_t(i)] = qFromLittleEndian<qint16>(m_partial.constData() + 2 * i);
    m_partial.remove(0, whole * 2);
    m_onsets.add(samples.data(), samples.size());
    m_samples += whole;
}
