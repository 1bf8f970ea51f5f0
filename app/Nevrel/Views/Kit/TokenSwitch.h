#pragma once

#include "Views/Kit/Binding.h"

#include <QAbstractButton>
#include <QVariantAnimation>

// The kit's on/off switch: a 32 x 19 track (`Tokens.accent` on,
// `Tokens.toggleOff` off) with a white 15-pt knob; a click writes the
// negation of the bound value and the knob slides in 0.15 s (ease-out).
// Accessible as "<label>" with the value "Ein" or "Aus".
class TokenSwitch : public QAbstractButton {
    Q_OBJECT
public:
    TokenSwitch(Binding<bool> isOn, const QString& label, QWidget* parent = nullptr);

    bool isOn() const { return m_isOn.get(); }
    // Takes a change of the bound value made elsewhere (animated).
    void refresh();
    // Where the knob is drawn: 0 at the left end, 1 at the right end.
    qreal knobPosition() const { return m_position; }
    QString accessibleValue() const;

    QSize sizeHint() const override { return {32, 19}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Binding<bool> m_isOn;
    qreal m_position;
    QVariantAnimation m_animation;
};
