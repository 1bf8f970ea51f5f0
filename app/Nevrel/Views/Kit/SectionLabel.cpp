#include "Views/Kit/SectionLabel.h"

SectionLabel::SectionLabel(const QString& text, QWidget* parent)
    : KitLabel(text, 11, Tokens::muted, QFont::DemiBold, parent)
{
}
