#include "Views/Settings/Appearance/AppearanceTexts.h"

#include <cmath>

QString AppearanceTexts::wholeNumber(double value)
{
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    // Cut toward zero; also numbers beyond 64 bits are written out whole.
    const double whole = std::trunc(value);
    return QString::number(whole == 0.0 ? 0.0 : whole, 'f', 0);
}

QString AppearanceTexts::volume(double value)
{
    return value > 0.0 ? wholeNumber(value) + QStringLiteral(" %") : QStringLiteral("Aus");
}

QString AppearanceTexts::edgeMargin(double points)
{
    return wholeNumber(points) + QStringLiteral(" px");
}

QString AppearanceTexts::autoClose(double seconds)
{
    return seconds > 0.0 ? wholeNumber(seconds) + QStringLiteral(" s") : QStringLiteral("Aus");
}
