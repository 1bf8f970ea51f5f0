#pragma once

#include <QString>
#include <QWidget>

class KitLabel;

// A title in a column exactly `width` wide, then the content; rows with the
// same width line their contents up in one column.
class FixedLabelRow : public QWidget {
    Q_OBJECT
public:
    FixedLabelRow(const QString& title, qreal width, qreal vertical, qreal horizontal, QWidget* content,
                  QWidget* parent = nullptr);

    KitLabel* titleLabel() const { return m_title; }

private:
    KitLabel* m_title;
};
