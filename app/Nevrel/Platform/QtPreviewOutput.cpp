#include "Platform/QtPreviewOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

QtPreviewOutput::QtPreviewOutput(QObject* parent)
    : QObject(parent)
{
}

QtPreviewOutput::~QtPreviewOutput()
{
    if (m_sink) {
        m_sink->stop();
    }
}

bool QtPreviewOutput::connect(const PcmFormat& format, QString* error)
{
    stopPlayback();
    m_sink.reset();
    m_running = false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        *error = QStringLiteral("Kein Audioausgang gefunden");
        return false;
    }
    QAudioFormat audioFormat;
    audioFormat.setSampleRate(static_cast<int>(format.sampleRate));
    audioFormat.setChannelCount(format.channels);
    audioFormat.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(audioFormat)) {
        *error = QStringLiteral("%1 unterstützt %2 Hz mit %3 Kanälen nicht")
                     .arg(device.description())
                     .arg(format.sampleRate)
                     .arg(format.channels);
        return false;
    }
    m_sink = std::make_unique<QAudioSink>(device, audioFormat);
    QObject::connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::IdleState && m_playedBack && m_data.atEnd()) {
            auto done = std::move(m_playedBack);
            m_playedBack = nullptr;
            done();
        }
    });
    return true;
}

bool QtPreviewOutput::start(QString* error)
{
    if (!m_sink) {
        *error = QStringLiteral("Kein Audioausgang verbunden");
        return false;
    }
    if (m_sink->state() == QAudio::SuspendedState) {
        m_sink->resume();
    }
    m_running = true;
    return true;
}

void QtPreviewOutput::pause()
{
    if (m_sink && m_sink->state() == QAudio::ActiveState) {
        m_sink->suspend();
    }
    m_running = false;
}

void QtPreviewOutput::schedule(const PcmBuffer& buffer, std::function<void()> playedBack)
{
    if (!m_sink) {
        return;
    }
    const int channels = buffer.format().channels;
    QByteArray frames(static_cast<qsizetype>(buffer.frameLength() * channels * sizeof(float)), Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(frames.data());
    for (qint64 i = 0; i < buffer.frameLength(); ++i) {
        for (int c = 0; c < channels; ++c) {
            *out++ = buffer.floatChannel(c)[i];
        }
    }
    m_data.close();
    m_data.setData(frames);
    m_data.open(QIODevice::ReadOnly);
    m_playedBack = std::move(playedBack);
    m_sink->start(&m_data);
}

void QtPreviewOutput::stopPlayback()
{
    m_playedBack = nullptr;
    if (m_sink) {
        m_sink->stop();
    }
}
