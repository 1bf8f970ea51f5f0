#pragma once

#include "Views/Kit/KitLabel.h"

// The 11-pt semibold muted heading above a card.
class SectionLabel : public KitLabel {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
};
