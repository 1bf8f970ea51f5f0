#include "Views/Kit/CardToggleRow.h"

#include "Views/Kit/TokenSwitch.h"

CardToggleRow::CardToggleRow(const QString& title, const std::optional<QString>& subtitle, Binding<bool> isOn,
                             qreal vertical, qreal horizontal, QWidget* parent)
    : CardRow(title, subtitle, vertical, horizontal, new TokenSwitch(std::move(isOn), title), parent)
{
}

TokenSwitch* CardToggleRow::toggle() const
{
    return static_cast<TokenSwitch*>(trailing());
}
