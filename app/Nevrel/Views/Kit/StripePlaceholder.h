#pragma once

#include <QList>
#include <QPolygonF>
#include <QWidget>

// Stands in for a missing camera picture: 45° stripes, `band` wide measured
// across, falling from upper right to lower left, the same in light and
// dark appearance.
class StripePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit StripePlaceholder(qreal band, QWidget* parent = nullptr);

    // The stripes on a width x height canvas, in drawing order: none when
    // one stripe is at least as wide as width + height.
    static QList<QPolygonF> stripes(qreal width, qreal height, qreal band);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_band;
};
