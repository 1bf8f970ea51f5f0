#include "Platform/QtPreviewOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>

namespace {

// Beyond what the sink says it holds, for the server's own scheduling.
constexpr int tailMarginMs = 100;
constexpr int longestTailMs = 2000;

} // namespace

QtPreviewOutput::QtPreviewOutput(QObject* parent)
    : QObject(parent)
{
    m_tail.setSingleShot(true);
    QObject::connect(&m_tail, &QTimer::timeout, this, &QtPreviewOutput::heard);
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
        // The sink has taken the last frame; what it still holds is heard
        // within its buffer's length. Told from the event loop, not from
        // inside the sink's own signal, so the sink may be stopped then.
        if (state == QAudio::IdleState && m_playedBack && m_data.atEnd() && !m_tail.isActive()) {
            const qint64 heldMs = m_sink->format().durationForBytes(static_cast<qint32>(m_sink->bufferSize())) / 1000;
            m_tail.start(static_cast<int>(std::clamp<qint64>(heldMs, 0, longestTailMs)) + tailMarginMs);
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

void QtPreviewOutput::heard()
{
    if (!m_playedBack) {
        return;
    }
    auto done = std::move(m_playedBack);
    m_playedBack = nullptr;
    done();
}

void QtPreviewOutput::pause()
{
    // A suspended sink keeps its stream on the server (corked, and an idle
    // one even plays silence): paused, the stream is given back; the next
    // buffer opens a new one.
    m_tail.stop();
    if (m_sink && m_sink->state() != QAudio::StoppedState) {
        m_sink->stop();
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
    // Each start opens a new stream on the server. Left alone, the sink asks
    // for it the buffer the server granted the stream before, and a server
    // that adjusts the latency grants less than that each time: after a few
    // previews the buffer holds less than the sink writes at once, and the
    // stream stays silent and never ends. Each stream asks for the server's
    // own buffer, as the first one did.
    m_sink->setBufferSize(0);
    m_sink->start(&m_data);
}

void QtPreviewOutput::stopPlayback()
{
    m_playedBack = nullptr;
    m_tail.stop();
    if (m_sink) {
        m_sink->stop();
    }
}
