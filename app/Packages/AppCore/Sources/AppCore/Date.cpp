/*
 * Converts between seconds since 2001 and Unix-based times, with QDateTime as the bridge to the
 * system clock and to text.
 */
#include "AppCore/Date.h"

#include <cmath>

Date Date::fromQDateTime(const QDateTime& dateTime)
{
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

std::optional<Date> Date::fromUnixMilliseconds(double milliseconds)
{
    // NaN would slip through the range test below, as both comparisons are false for it.
    if (!std::isfinite(milliseconds)) {
        return std::nullopt;
    }
    const Date date = fromUnixSeconds(milliseconds / 1000.0);
    if (date < distantPast() || date > distantFuture()) {
        return std::nullopt;
    }
    return date;
}

Date Date::now()
{
    return fromQDateTime(QDateTime::currentDateTimeUtc());
}

QDateTime Date::toQDateTime() const
{
    // Rounding absorbs small floating-point errors that a bare cast could turn into a lost
    // millisecond.
    const double ms = std::round(unixSeconds() * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

QString Date::toIsoString() const
{
    return toQDateTime().toString(Qt::ISODateWithMs);
}
