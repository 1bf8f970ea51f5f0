#pragma once

#include "Views/Kit/TemplateIcon.h"

#include "Views/Common/ThemeColor.h"

#include <QWidget>

#include <optional>

// A circle filled with a token colour and an icon centred on it, in a
// token colour or in white (no token).
class IconDisc : public QWidget {
    Q_OBJECT
public:
    IconDisc(TemplateIcon icon, int side, int iconSide, const ThemeColor& fill, std::optional<ThemeColor> tint,
             QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TemplateIcon m_icon;
    int m_iconSide;
    ThemeColor m_fill;
    std::optional<ThemeColor> m_tint;
};
