#include "Views/Settings/Appearance/Track.h"

namespace LayoutPreview {

double Track::value(double t) const
{
    if (stops.empty()) {
        return 0.0;
    }
    if (t <= stops.front().at) {
        return stops.front().value;
    }
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const Stop& to = stops[i];
        if (to.at >= t) {
            const Stop& from = stops[i - 1];
            const double span = to.at - from.at;
            const double u = span > 0.0 ? (t - from.at) / span : 1.0;
            return from.value + eased(to.curve, u) * (to.value - from.value);
        }
    }
    return stops.back().value;
}

} // namespace LayoutPreview
