/*
 * Maps codecs to their names and permitted sample rates. Names are read in two ways, strictly for
 * raw values and loosely for wire values, and rawValue() is the one source of the strict spelling.
 * supports() rests on the rate sets, so a codec with an empty set is refused at any rate.
 */
#include "Media/Audio/TalkbackCodec.h"

const std::array<TalkbackCodec, 3>& TalkbackCodecs::allCases()
{
    static const std::array<TalkbackCodec, 3> cases = {TalkbackCodec::aac, TalkbackCodec::opus, TalkbackCodec::vorbis};
    return cases;
}

std::optional<TalkbackCodec> TalkbackCodecs::fromRawValue(QStringView raw)
{
    // Compared with the text rawValue() gives, letter case included, so "Opus" is not found here
    // although fromWireValue() accepts it.
    for (TalkbackCodec codec : allCases()) {
        if (raw == rawValue(codec))
            return codec;
    }
    return std::nullopt;
}

std::optional<TalkbackCodec> TalkbackCodecs::fromWireValue(QStringView wire)
{
    const QString name = wire.trimmed().toString().toLower();
    if (name.contains(u"opus"))
        return TalkbackCodec::opus;
    if (name.contains(u"aac"))
        return TalkbackCodec::aac;
    if (name.contains(u"vorbis"))
        return TalkbackCodec::vorbis;
    return std::nullopt;
}

QString TalkbackCodecs::rawValue(TalkbackCodec codec)
{
    switch (codec) {
    case TalkbackCodec::aac:
        return QStringLiteral("aac");
    case TalkbackCodec::opus:
        return QStringLiteral("opus");
    case TalkbackCodec::vorbis:
        return QStringLiteral("vorbis");
    }
    // Reached only by a value outside the enumeration, since the switch covers all three codecs.
    return {};
}

int TalkbackCodecs::defaultSampleRate(TalkbackCodec codec)
{
    switch (codec) {
    case TalkbackCodec::aac:
        return 22050;
    case TalkbackCodec::opus:
    case TalkbackCodec::vorbis:
        return 48000;
    }
    return 48000;
}

QSet<int> TalkbackCodecs::supportedSampleRates(TalkbackCodec codec)
{
    switch (codec) {
    case TalkbackCodec::aac:
        return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    case TalkbackCodec::opus:
        return {8000, 12000, 16000, 24000, 48000};
    case TalkbackCodec::vorbis:
        // The empty set makes supports() false for this codec, even at its default rate.
        return {};
    }
    return {};
}

bool TalkbackCodecs::supports(TalkbackCodec codec, int sampleRate)
{
    return supportedSampleRates(codec).contains(sampleRate);
}
