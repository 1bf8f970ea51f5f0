#pragma once

#include "Views/Common/ThemeColor.h"

#include <QFont>
#include <QWidget>

class QLabel;

// A plain-text label with insets: the leading and vertical insets fixed,
// the trailing one at least the horizontal inset. Outside texts (camera
// names) are never read as rich text.
class PaddedLabel : public QWidget {
    Q_OBJECT

public:
    PaddedLabel(const QString& text, int pixelSize, QFont::Weight weight, ThemeColor color, int vertical,
                int horizontal, QWidget* parent = nullptr);

    QString text() const;
    QLabel* label() const { return m_label; }
    void setColor(ThemeColor color);
    // Overrides the token (white on the accent of a hovered row); none
    // returns to the token.
    void setOverrideColor(const QColor& color);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();

    QLabel* m_label;
    ThemeColor m_color;
    QColor m_override;
};
