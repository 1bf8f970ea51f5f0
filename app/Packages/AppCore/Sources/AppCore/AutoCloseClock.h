#pragma once

#include "AppCore/Date.h"

#include <optional>

// The pausable countdown after which a popup closes by itself. A total of 0
// means auto-close is off. Takes the current moment as an argument.
class AutoCloseClock {
public:
    // A total that is not a positive finite number counts as 0.
    AutoCloseClock(double total, Date now, bool paused);

    double total() const { return m_total; }
    std::optional<Date> deadline() const { return m_deadline; }
    std::optional<double> pausedRemaining() const { return m_pausedRemaining; }
    bool isPaused() const { return m_pausedRemaining.has_value(); }
    bool isEnabled() const { return m_total > 0.0; }

    // Seconds left, never negative.
    double remaining(Date now) const;
    // Share of the total left, 0 to 1; 0 when auto-close is off.
    double fraction(Date now) const;

    // Pausing keeps the seconds left; resuming counts them down from now.
    void setPaused(bool paused, Date now);
    // Starts over with a new total, staying paused when paused.
    void restart(double total, Date now);
    // Sets the seconds left without changing the total.
    void setRemaining(double seconds, Date now);

    bool operator==(const AutoCloseClock&) const = default;

private:
    double m_total = 0.0;
    std::optional<Date> m_deadline;
    std::optional<double> m_pausedRemaining;
};
