/*
 * Maps the countdown to a line state: 2 of 10 seconds left gives a fraction of 0.2, with a warning
 * when collapsed.
 */
#include "AppCore/MiniatureRestIndicator.h"

#include <algorithm>

MiniatureRestIndicator MiniatureRestIndicator::state(double remaining, double total, MiniaturePhase phase)
{
    // The negated test also catches a NaN total.
    if (!(total > 0.0) || phase == MiniaturePhase::expanded || phase == MiniaturePhase::leaving) {
        return neutral();
    }
    const double left = remaining > 0.0 ? remaining : 0.0;
    return {true, std::min(left / total, 1.0), phase == MiniaturePhase::mini && left < warningTime};
}
