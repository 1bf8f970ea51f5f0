/*
 * Checks the address, codec and rate of a talkback session and builds a target from them. The
 * checks run in that order and the first failure is returned; the rate comes last because both its
 * default and its permitted values depend on the codec.
 */
#include "Media/Audio/TalkbackTarget.h"

#include "DurududOzo/TalkbackSession.h"

#include <limits>

TalkbackResult<TalkbackTarget> TalkbackTarget::make(const QString& host, quint16 port, const QString& codecName,
                                                    qint64 sampleRate)
{
    const QString trimmedHost = host.trimmed();
    if (trimmedHost.isEmpty())
        return TalkbackError::invalidAddress(QStringLiteral("leer"));
    if (port == 0)
        return TalkbackError::invalidAddress(trimmedHost + QStringLiteral(":0"));

    const std::optional<TalkbackCodec> codec = TalkbackCodecs::fromWireValue(codecName);
    if (!codec || *codec == TalkbackCodec::vorbis)
        return TalkbackError::unsupportedCodec(codecName.isEmpty() ? QStringLiteral("unbekannt") : codecName);

    const qint64 rate = sampleRate > 0 ? sampleRate : TalkbackCodecs::defaultSampleRate(*codec);
    // The range is tested before the cast, so a huge rate can't wrap into a permitted one:
    // 4295015296 would otherwise turn into 48000.
    if (rate > std::numeric_limits<int>::max() || !TalkbackCodecs::supports(*codec, int(rate)))
        return TalkbackError::unsupportedSampleRate(rate);

    return TalkbackTarget{trimmedHost, port, *codec, int(rate)};
}

TalkbackResult<TalkbackTarget> TalkbackTarget::make(const TalkbackSession& session)
{
    return make(session.host(), session.port(), session.codec(), session.samplingRate());
}
