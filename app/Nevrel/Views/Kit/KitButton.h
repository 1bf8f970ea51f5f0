#pragma once

#include "Views/Common/ThemeColor.h"
#include "Views/Common/Tokens.h"

#include <QAbstractButton>

// A push button in one of the kit's four looks. All share the feedback
// rule (0.45 opacity disabled, 0.7 while pressed, no hover look) and the
// whole rectangle takes clicks.
//
//  - field:  `fontSize` text in `Tokens.fg` on `Tokens.field`, 1-pt
//            `Tokens.chipBorder` border, radius 6, insets vertical/horizontal.
//  - accent: semibold white text on `Tokens.accent`, radius 6.
//  - soft:   12-pt semibold `Tokens.accText` on `Tokens.accSoft`, radius 7,
//            as wide as offered with the label centred, 6 above and below.
//  - link:   underlined `fontSize` text in a given colour, no background;
//            Return presses it as Space does.
class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { field, accent, soft, link };

    static KitButton* field(const QString& title, qreal fontSize, qreal vertical, qreal horizontal,
                            QWidget* parent = nullptr);
    static KitButton* accent(const QString& title, qreal fontSize, qreal vertical, qreal horizontal,
                             QWidget* parent = nullptr);
    static KitButton* soft(const QString& title, QWidget* parent = nullptr);
    static KitButton* link(const QString& title, const ThemeColor& colour, qreal fontSize, QWidget* parent = nullptr);

    Look look() const { return m_look; }
    // The opacity the button is drawn at now.
    qreal drawnOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A link is pressed with Return as with Space, as a link is.
    void keyPressEvent(QKeyEvent* event) override;

private:
    KitButton(Look look, const QString& title, qreal fontSize, qreal vertical, qreal horizontal, ThemeColor colour,
              QWidget* parent);

    Look m_look;
    qreal m_vertical;
    qreal m_horizontal;
    ThemeColor m_colour;
};
