#pragma once

#include <QWidget>

// The 1-pt inner border of a card, drawn over the card's rows: it lies on
// top of the card as a widget of its own, since rows paint after their
// parent. Takes no clicks and no focus.
class CardBorder : public QWidget {
    Q_OBJECT
public:
    CardBorder(qreal radius, QWidget* card);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};
