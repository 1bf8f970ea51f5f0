#include "AppCore/Date.h"

#include <cmath>

Date Date::fromQDateTime(const QDateTime& dateTime)
{
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

Date Date::now()
{
    return fromQDateTime(QDateTime::currentDateTimeUtc());
}

QDateTime Date::toQDateTime() const
{
    const double ms = std::round(unixSeconds() * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

QString Date::toIsoString() const
{
    return toQDateTime().toString(Qt::ISODateWithMs);
}
