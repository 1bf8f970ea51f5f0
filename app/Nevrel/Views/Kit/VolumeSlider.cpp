#include "Views/Kit/VolumeSlider.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitAccessibility.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

double clampedUnit(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

VolumeSlider::VolumeSlider(Binding<double> value, const QString& label, qreal width, QWidget* parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_width(width)
{
    KitAccessibility::install();
    setFixedSize(static_cast<int>(std::ceil(width)), 16);
    setAccessibleName(label);
    tell();
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this, FocusRing::pill);
}

double VolumeSlider::valueAt(qreal x, qreal width)
{
    if (!(width > 0)) {
        return 0;
    }
    return clampedUnit(x / width);
}

qreal VolumeSlider::knobOffset(double value, qreal width)
{
    return std::min(std::max(width * clampedUnit(value) - 8, 0.0), width - 16);
}

QString VolumeSlider::accessibleValue(double value)
{
    return QStringLiteral("%1 Prozent").arg(static_cast<qint64>(std::round(clampedUnit(value) * 100)));
}

double VolumeSlider::incremented(double value)
{
    return std::min(clampedUnit(value) + 0.05, 1.0);
}

double VolumeSlider::decremented(double value)
{
    return std::max(clampedUnit(value) - 0.05, 0.0);
}

double VolumeSlider::shownValue() const
{
    return clampedUnit(m_value.get());
}

double VolumeSlider::accessibleNumber() const
{
    return std::round(shownValue() * 100);
}

QString VolumeSlider::accessibleText() const
{
    return accessibleValue(shownValue());
}

void VolumeSlider::setAccessibleNumber(double number)
{
    write(clampedUnit(number / 100));
}

void VolumeSlider::tell()
{
    // The text goes as the description too: Qt's bridge on the bus carries
    // the number of a value, not its text.
    setAccessibleDescription(accessibleText());
    const double number = accessibleNumber();
    if (number == m_told) {
        return;
    }
    const bool first = m_told < 0;
    m_told = number;
    if (!first && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, number);
        QAccessible::updateAccessibility(&event);
    }
}

void VolumeSlider::write(double value)
{
    m_value.set(value);
    tell();
    update();
}

void VolumeSlider::refresh()
{
    tell();
    update();
}

void VolumeSlider::increment()
{
    write(incremented(m_value.get()));
}

void VolumeSlider::decrement()
{
    write(decremented(m_value.get()));
}

QSize VolumeSlider::sizeHint() const
{
    return {static_cast<int>(std::ceil(m_width)), 16};
}

void VolumeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = ThemeResolver::isDark(this);
    const double v = shownValue();
    KitPainter::fillRounded(painter, QRectF(0, 6, m_width, 4), 2,
                            ThemeResolver::toQColor(Tokens::toggleOff.resolved(dark)));
    KitPainter::fillRounded(painter, QRectF(0, 6, m_width * v, 4), 2,
                            ThemeResolver::toQColor(Tokens::accent.resolved(dark)));
    const QRectF knob(knobOffset(v, m_width), 0, 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 89));
    painter.drawEllipse(knob.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}

void VolumeSlider::mousePressEvent(QMouseEvent* event)
{
    write(valueAt(event->position().x(), m_width));
}

void VolumeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        write(valueAt(event->position().x(), m_width));
    }
}

void VolumeSlider::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up) {
        increment();
    } else if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down) {
        decrement();
    } else {
        QWidget::keyPressEvent(event);
    }
}
