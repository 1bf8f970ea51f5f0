#pragma once

// Exponential retry delay: base × 2^attempt, never more than max.
class Backoff {
public:
    Backoff(double base, double max)
        : m_base(base)
        , m_max(max)
    {
    }

    double base() const { return m_base; }
    double max() const { return m_max; }

    // The delay in seconds for the current attempt; advances the attempt.
    double next();
    // The next delay is `base` again.
    void reset() { m_attempt = 0; }

private:
    double m_base;
    double m_max;
    int m_attempt = 0;
};
