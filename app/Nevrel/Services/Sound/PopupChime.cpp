#include "Services/Sound/PopupChime.h"

#include "Media/Audio/WavInfo.h"
#include "Platform/ChimeOutput.h"

#include <QFile>
#include <QtEndian>

PopupChime::PopupChime(ChimeOutput& output)
    : m_output(output)
    , m_sound(sound())
{
}

QString PopupChime::source()
{
    return QStringLiteral(":/sounds/popup-chime.wav");
}

PcmBuffer PopupChime::sound()
{
    QFile file(source());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray wav = file.readAll();
    const std::optional<WavInfo> info = WavInfo::parse(wav);
    if (!info) {
        return {};
    }
    const qint64 frames = info->dataLength / (info->channels * 2);
    PcmBuffer pcm({double(info->sampleRate), int(info->channels), PcmFormat::SampleFormat::int16, true}, frames);
    auto* samples = reinterpret_cast<qint16*>(pcm.plane(0).data());
    for (qint64 i = 0; i < frames * info->channels; ++i) {
        samples[i] = qFromLittleEndian<qint16>(wav.constData() + info->dataOffset + 2 * i);
    }
    return pcm;
}

void PopupChime::play()
{
    if (m_sound.frameLength() > 0) {
        m_output.play(m_sound);
    }
}
