#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The audio formats a camera's talkback endpoint may ask for. `vorbis` is
// recognised in codec names but has no permitted rate, so it is never sent.
enum class TalkbackCodec {
    aac,
    opus,
    vorbis,
};

inline size_t qHash(TalkbackCodec codec, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(codec), seed);
}

class TalkbackCodecs {
public:
    static const std::array<TalkbackCodec, 3>& allCases();

    // Exact match of "aac", "opus" or "vorbis".
    static std::optional<TalkbackCodec> fromRawValue(QStringView raw);
    // Lenient match of the name the console sends: trimmed, any letter case,
    // the codec word anywhere in it ("audio/opus", "mpeg4-aac"); "opus" wins
    // over "aac", which wins over "vorbis".
    static std::optional<TalkbackCodec> fromWireValue(QStringView wire);
    static QString rawValue(TalkbackCodec codec);

    static int defaultSampleRate(TalkbackCodec codec);
    static QSet<int> supportedSampleRates(TalkbackCodec codec);
    static bool supports(TalkbackCodec codec, int sampleRate);
};
