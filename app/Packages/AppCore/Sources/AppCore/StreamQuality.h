#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

// Which of the console's stream qualities a camera's popup plays.
enum class StreamQuality { high, medium, low };

inline size_t qHash(StreamQuality quality, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(quality), seed);
}

class StreamQualities {
public:
    static constexpr StreamQuality standard = StreamQuality::medium;
    static constexpr std::array<StreamQuality, 3> allCases{StreamQuality::high, StreamQuality::medium,
                                                           StreamQuality::low};

    static std::optional<StreamQuality> fromRawValue(QStringView raw);
    static QString rawValue(StreamQuality quality);
    static QString label(StreamQuality quality);
    // Raw values to try in turn, the quality's own first.
    static QStringList fallbackOrder(StreamQuality quality);

    static QJsonValue toJson(StreamQuality quality) { return QJsonValue(rawValue(quality)); }
    static std::optional<StreamQuality> fromJson(const QJsonValue& value);
};
