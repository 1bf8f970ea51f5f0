#include "DurududOzo/Backoff.h"

#include <cmath>
#include <limits>

double Backoff::next()
{
    const double product = m_base * std::exp2(m_attempt);
    // An overflow to infinity or a NaN fails the comparison and gives max.
    const double delay = product < m_max ? product : m_max;
    if (m_attempt < std::numeric_limits<int>::max()) {
        ++m_attempt;
    }
    return delay;
}
