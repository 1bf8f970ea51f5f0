/*
 * Holds a mute length as a count and a unit, and turns it into seconds, German labels and JSON.
 * Typed text comes in through parseValue and stored JSON through fromJson. Both accept numbers
 * outside the range, because parseValue and the constructor clamp them. No method here changes the
 * count afterwards, so the range holds from construction on.
 */
#include "AppCore/MuteDuration.h"

#include "AppCore/JsonRead.h"

#include <algorithm>
#include <limits>

MuteDuration::MuteDuration(qint64 value, Unit unit)
    : m_value(std::clamp(value, minimumValue, maximumValue))
    , m_unit(unit)
{
}

double MuteDuration::secondsPerUnit(Unit unit)
{
    return unit == Unit::hours ? 3600.0 : 60.0;
}

double MuteDuration::seconds() const
{
    return static_cast<double>(m_value) * secondsPerUnit(m_unit);
}

QString MuteDuration::shortLabel() const
{
    return QString::number(m_value) + (m_unit == Unit::hours ? QStringLiteral(" Std.") : QStringLiteral(" Min."));
}

QString MuteDuration::longLabel() const
{
    // unitLabel knows only plurals, so the singular forms are spelled out here.
    if (m_value == 1) {
        return m_unit == Unit::hours ? QStringLiteral("1 Stunde") : QStringLiteral("1 Minute");
    }
    return QString::number(m_value) + u' ' + unitLabel(m_unit);
}

std::optional<qint64> MuteDuration::parseValue(QStringView text)
{
    // A tab is a control character, not a space separator, so it needs its own test. A line break
    // matches neither and makes the text invalid.
    const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    if (begin == end) {
        return std::nullopt;
    }
    qint64 number = 0;
    bool overflow = false;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // Tested before multiplying, since signed overflow is undefined. The loop goes on after an
        // overflow so that a later non-digit still rejects the text.
        if (number > (std::numeric_limits<qint64>::max() - digit) / 10) {
            overflow = true;
        } else if (!overflow) {
            number = number * 10 + digit;
        }
    }
    if (overflow) {
        return maximumValue;
    }
    return std::clamp(number, minimumValue, maximumValue);
}

QString MuteDuration::unitRawValue(Unit unit)
{
    // unitFromRawValue must accept these exact texts, or stored units would read back as minutes.
    return unit == Unit::hours ? QStringLiteral("hours") : QStringLiteral("minutes");
}

std::optional<MuteDuration::Unit> MuteDuration::unitFromRawValue(QStringView raw)
{
    if (raw == u"minutes")
        return Unit::minutes;
    if (raw == u"hours")
        return Unit::hours;
    return std::nullopt;
}

QString MuteDuration::unitLabel(Unit unit)
{
    return unit == Unit::hours ? QStringLiteral("Stunden") : QStringLiteral("Minuten");
}

std::optional<MuteDuration> MuteDuration::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto unit = JsonRead::string(object, u"unit");
    // A missing value gives 15, while a stored 0 is passed on and the constructor makes it 1.
    return MuteDuration(JsonRead::integer(object, u"value").valueOr(15),
                        unit.isPresent() ? unitFromRawValue(unit.value).value_or(Unit::minutes) : Unit::minutes);
}

QJsonObject MuteDuration::toJson() const
{
    return QJsonObject{{"value", m_value}, {"unit", unitRawValue(m_unit)}};
}
