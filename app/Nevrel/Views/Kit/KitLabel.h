#pragma once

#include "Views/Common/ThemeColor.h"
#include "Views/Common/Tokens.h"

#include <QColor>
#include <QFont>
#include <QLabel>

#include <functional>

// A line of plain text in a kit font and a token colour that follows the
// window's appearance. Never interprets rich text.
class KitLabel : public QLabel {
    Q_OBJECT
public:
    using ColourSource = std::function<QColor(const QWidget*)>;

    KitLabel(const QString& text, qreal pixelSize, const ThemeColor& colour = Tokens::fg,
             QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);

    void setColour(const ThemeColor& colour);
    // For colours that are not tokens (the desktop's orange and red).
    void setColourSource(ColourSource source);
    // Wraps onto as many lines as the text needs.
    void setWrapping(bool on);
    // One line, shortened in the middle when it does not fit.
    void setElideMiddle(bool on);
    // One line, cut at the end when it does not fit.
    void setElideTail(bool on);
    QColor currentColour() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColourSource m_colour;
    void setElide(Qt::TextElideMode mode);

    Qt::TextElideMode m_elide = Qt::ElideNone;
};
