#pragma once

#include <QRegion>
#include <QWidget>

class CardBorder;
class QVBoxLayout;

// A rounded panel in the card colour with a 1-pt inner border; its rows
// and dividers stack without spacing and take the full width. Rows are
// cut to the rounded shape and the border lies over them.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(qreal radius = 10, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    QVBoxLayout* rows() const { return m_rows; }
    qreal radius() const { return m_radius; }

    // The pixels of a `size` rectangle with round corners of `radius` that
    // the antialiased shape touches at all.
    static QRegion shape(QSize size, qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    qreal m_radius;
    // Made first: the rows' layout already tells of a child.
    CardBorder* m_border = nullptr;
    QVBoxLayout* m_rows;
};
