#pragma once

#include <QWidget>

class QVBoxLayout;

// A rounded panel in the card colour with a 1-pt inner border; its rows
// and dividers stack without spacing and take the full width.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(qreal radius = 10, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    QVBoxLayout* rows() const { return m_rows; }
    qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QVBoxLayout* m_rows;
};
