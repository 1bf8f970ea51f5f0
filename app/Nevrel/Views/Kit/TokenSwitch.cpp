#include "Views/Kit/TokenSwitch.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>
#include <QPointer>

TokenSwitch::TokenSwitch(Binding<bool> isOn, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , m_isOn(std::move(isOn))
    , m_position(m_isOn.get() ? 1.0 : 0.0)
{
    setFixedSize(32, 19);
    setAccessibleName(label);
    FocusRing::track(this, FocusRing::pill);
    setAccessibleDescription(accessibleValue());
    m_animation.setDuration(150);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The owner may rebuild its page when it learns the change and take
        // the switch with it: the write runs on a copy of the binding, and
        // the switch is looked at again only while it is still there.
        const QPointer<TokenSwitch> alive(this);
        const Binding<bool> binding = m_isOn;
        binding.set(!binding.get());
        if (alive) {
            refresh();
        }
    });
}

void TokenSwitch::refresh()
{
    const qreal target = isOn() ? 1.0 : 0.0;
    setAccessibleDescription(accessibleValue());
    if (qFuzzyCompare(m_position + 1.0, target + 1.0) && m_animation.state() != QAbstractAnimation::Running) {
        return;
    }
    m_animation.stop();
    m_animation.setStartValue(m_position);
    m_animation.setEndValue(target);
    m_animation.start();
}

QString TokenSwitch::accessibleValue() const
{
    return isOn() ? QStringLiteral("Ein") : QStringLiteral("Aus");
}

void TokenSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    const bool dark = ThemeResolver::isDark(this);
    const QColor off = ThemeResolver::toQColor(Tokens::toggleOff.resolved(dark));
    const QColor on = ThemeResolver::toQColor(Tokens::accent.resolved(dark));
    const qreal t = m_position;
    const QColor track =
        QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t, off.greenF() + (on.greenF() - off.greenF()) * t,
                         off.blueF() + (on.blueF() - off.blueF()) * t);
    KitPainter::fillRounded(painter, QRectF(0, 0, 32, 19), 9.5, track);
    const QRectF knob(2 + 13 * t, 2, 15, 15);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(knob.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}
