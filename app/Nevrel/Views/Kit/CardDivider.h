#pragma once

#include "Views/Common/ThemeColor.h"
#include "Views/Common/Tokens.h"

#include <QWidget>

// A 1-pt line as wide as it is offered (inside a card: edge to edge).
class CardDivider : public QWidget {
    Q_OBJECT
public:
    explicit CardDivider(const ThemeColor& colour = Tokens::border, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_colour;
};
