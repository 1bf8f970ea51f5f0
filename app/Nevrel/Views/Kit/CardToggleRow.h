#pragma once

#include "Views/Kit/Binding.h"
#include "Views/Kit/CardRow.h"

class TokenSwitch;

// A card row whose trailing view is a switch labelled with the row's title;
// only the switch takes clicks.
class CardToggleRow : public CardRow {
    Q_OBJECT
public:
    CardToggleRow(const QString& title, const std::optional<QString>& subtitle, Binding<bool> isOn, qreal vertical,
                  qreal horizontal, QWidget* parent = nullptr);

    TokenSwitch* toggle() const;
};
