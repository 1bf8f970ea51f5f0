#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

// A moment in time as stored in our JSON records: seconds (with fraction)
// since 2001-01-01 00:00:00 UTC. Kept as the raw double so a stored value
// reads back and writes out unchanged.
class Date {
public:
    // 2001-01-01T00:00:00Z in seconds since the Unix epoch.
    static constexpr double referenceToUnixSeconds = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromSecondsSinceReference(double seconds) { return Date(seconds); }
    static constexpr Date fromUnixSeconds(double seconds) { return Date(seconds - referenceToUnixSeconds); }
    // Milliseconds since 1970 as peers send them; nothing when the value is
    // not finite or lies outside distantPast()...distantFuture(), so a
    // value from the network never reaches an integer conversion it
    // cannot fit.
    static std::optional<Date> fromUnixMilliseconds(double milliseconds);
    static Date fromQDateTime(const QDateTime& dateTime);
    static Date now();
    static constexpr Date distantPast() { return Date(-63114076800.0); }
    static constexpr Date distantFuture() { return Date(63113904000.0); }

    constexpr double secondsSinceReference() const { return m_seconds; }
    constexpr double unixSeconds() const { return m_seconds + referenceToUnixSeconds; }
    QDateTime toQDateTime() const;

    constexpr Date addingSeconds(double seconds) const { return Date(m_seconds + seconds); }
    // Seconds from `other` to this date (positive when this date is later).
    constexpr double secondsSince(Date other) const { return m_seconds - other.m_seconds; }

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

    // ISO-8601 text in UTC with milliseconds, for logs and test output.
    QString toIsoString() const;

private:
    constexpr explicit Date(double seconds)
        : m_seconds(seconds)
    {
    }
    double m_seconds = 0.0;
};
