#include "Views/Popup/MuteMenuRow.h"

#include "Views/Popup/PaddedLabel.h"

#include "Views/Common/Tokens.h"

#include <QVBoxLayout>

MuteMenuRow::MuteMenuRow(const QString& title, QWidget* parent)
    : PopupMenuRow(parent)
    , m_content(new PaddedLabel(title, 12, QFont::Normal, Tokens::fg, 5, 8, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title);
    setCursor(Qt::ArrowCursor);
}

QString MuteMenuRow::title() const
{
    return m_content->text();
}

void MuteMenuRow::hoverChanged()
{
    m_content->setOverrideColor(isHovering() ? QColor(Qt::white) : QColor());
}
