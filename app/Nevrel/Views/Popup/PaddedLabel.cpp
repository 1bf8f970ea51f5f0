#include "Views/Popup/PaddedLabel.h"

#include "Views/Popup/PopupColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

PaddedLabel::PaddedLabel(const QString& text, int pixelSize, QFont::Weight weight, ThemeColor color, int vertical,
                         int horizontal, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_color(color)
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(text);
    QFont font = m_label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    m_label->setFont(font);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setMinimumWidth(0);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->setSpacing(0);
    layout->addWidget(m_label);
    applyColor();
}

QString PaddedLabel::text() const
{
    return m_label->text();
}

void PaddedLabel::setColor(ThemeColor color)
{
    m_color = color;
    applyColor();
}

void PaddedLabel::setOverrideColor(const QColor& color)
{
    m_override = color;
    applyColor();
}

void PaddedLabel::applyColor()
{
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, m_override.isValid() ? m_override : PopupColors::resolve(m_color, this));
    m_label->setPalette(palette);
}

void PaddedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
}
