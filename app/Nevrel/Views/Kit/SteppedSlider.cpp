#include "Views/Kit/SteppedSlider.h"

#include "Views/Kit/KitAccessibility.h"

#include <QAccessible>

#include <algorithm>
#include <cmath>

SteppedSlider::SteppedSlider(double minimum, double maximum, double step, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_number(minimum)
{
    KitAccessibility::install();
    setRange(0, static_cast<int>(std::lround((maximum - minimum) / step)));
    setSingleStep(1);
    setPageStep(1);
}

double SteppedSlider::numberAt(int position) const
{
    return m_minimum + position * m_step;
}

int SteppedSlider::positionOf(double number) const
{
    if (!std::isfinite(number)) {
        return minimum();
    }
    const double steps = std::round((number - m_minimum) / m_step);
    return static_cast<int>(std::clamp(steps, static_cast<double>(minimum()), static_cast<double>(maximum())));
}

void SteppedSlider::showNumber(double number, const QString& text)
{
    const double shown = std::isfinite(number) ? number : m_minimum;
    const bool changed = shown != m_number;
    m_number = shown;
    m_text = text;
    // The text goes as the description too: Qt's bridge on the bus carries
    // the number of a value, not its text.
    setAccessibleDescription(text);
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, shown);
        QAccessible::updateAccessibility(&event);
    }
}

double SteppedSlider::accessibleNumber() const
{
    return m_number;
}

void SteppedSlider::setAccessibleNumber(double number)
{
    setValue(positionOf(number));
}

void SteppedSlider::increment()
{
    triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void SteppedSlider::decrement()
{
    triggerAction(QAbstractSlider::SliderSingleStepSub);
}
