#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// A mute length the user picks in whole minutes or hours (1 to 999 units).
class MuteDuration {
public:
    enum class Unit { minutes, hours };

    static constexpr qint64 minimumValue = 1;
    static constexpr qint64 maximumValue = 999;
    static constexpr std::array<Unit, 2> allUnits{Unit::minutes, Unit::hours};

    static MuteDuration defaultShort() { return {15, Unit::minutes}; }
    static MuteDuration defaultLong() { return {1, Unit::hours}; }

    // The value is clamped into 1...999.
    MuteDuration(qint64 value, Unit unit);

    qint64 value() const { return m_value; }
    Unit unit() const { return m_unit; }
    double seconds() const;
    // "90 Min.", "2 Std."
    QString shortLabel() const;
    // "1 Minute", "1 Stunde", "15 Minuten", "2 Stunden"
    QString longLabel() const;
    MuteDuration withValue(qint64 value) const { return {value, m_unit}; }

    // The number a typed text stands for: blanks and tabs around it are
    // ignored, anything else but ASCII digits gives nothing; the result is
    // clamped into 1...999 (too long a number gives 999).
    static std::optional<qint64> parseValue(QStringView text);

    static QString unitRawValue(Unit unit);
    static std::optional<Unit> unitFromRawValue(QStringView raw);
    // "Minuten", "Stunden"
    static QString unitLabel(Unit unit);
    static double secondsPerUnit(Unit unit);

    // JSON {"value": n, "unit": "minutes"|"hours"}. Only a non-object fails:
    // a bad value reads as 15 (then clamped), a bad unit as minutes.
    static std::optional<MuteDuration> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const MuteDuration&) const = default;

private:
    qint64 m_value;
    Unit m_unit;
};

inline size_t qHash(const MuteDuration& duration, size_t seed = 0) noexcept
{
    return qHashMulti(seed, duration.value(), static_cast<int>(duration.unit()));
}
