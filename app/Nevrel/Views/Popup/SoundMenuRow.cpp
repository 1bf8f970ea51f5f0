#include "Views/Popup/SoundMenuRow.h"

#include "Views/Popup/PopupAccessibility.h"

#include "Views/Common/Tokens.h"
#include "Views/Popup/PopupColors.h"

#include <QFontMetrics>

namespace {

QString colourRule(const QColor& colour)
{
    return QStringLiteral("color: rgba(%1, %2, %3, %4);")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace

SoundMenuRow::SoundMenuRow(const QString& name, const std::optional<QString>& tag, ThemeColor color, QWidget* parent)
    : PopupMenuRow(parent)
    , m_name(name)
    , m_tag(tag && !tag->isEmpty() ? tag : std::nullopt)
    , m_title(new QLabel(this))
    , m_color(color)
{
    PopupAccessibility::install();
    QFont font;
    font.setPixelSize(12);
    m_title->setFont(font);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_tag) {
        m_tagLabel = new QLabel(*m_tag, this);
        QFont small;
        small.setPixelSize(10);
        m_tagLabel->setFont(small);
        m_tagLabel->setTextFormat(Qt::PlainText);
        m_tagLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setAttribute(Qt::WA_Hover);
    setAccessibleName(m_tag ? name + QStringLiteral(", ") + *m_tag : name);
    applyColors();
}

int SoundMenuRow::naturalWidth() const
{
    int width = QFontMetrics(m_title->font()).horizontalAdvance(m_name) + 8;
    if (m_tagLabel)
        width += m_tagLabel->sizeHint().width() + 8;
    return width + 8;
}

QSize SoundMenuRow::sizeHint() const
{
    return {naturalWidth(), m_title->sizeHint().height() + 10};
}

void SoundMenuRow::resizeEvent(QResizeEvent*)
{
    const int titleHeight = m_title->sizeHint().height();
    int titleRight = width() - 8;
    if (m_tagLabel) {
        const QSize tag = m_tagLabel->sizeHint();
        m_tagLabel->setGeometry(width() - 8 - tag.width(), 5 + (titleHeight - tag.height()), tag.width(), tag.height());
        titleRight = m_tagLabel->x() - 8;
    }
    const int titleWidth = std::max(0, titleRight - 8);
    m_title->setGeometry(8, 5, titleWidth, titleHeight);
    m_title->setText(QFontMetrics(m_title->font()).elidedText(m_name, Qt::ElideRight, titleWidth));
}

void SoundMenuRow::applyColors()
{
    const QColor title = isHovering() ? QColor(Qt::white) : PopupColors::resolve(m_color, this);
    m_title->setStyleSheet(colourRule(title));
    if (m_tagLabel) {
        QColor tag = isHovering() ? QColor(255, 255, 255, 217) : PopupColors::resolve(Tokens::muted, this);
        m_tagLabel->setStyleSheet(colourRule(tag));
    }
    update();
}

void SoundMenuRow::hoverChanged()
{
    applyColors();
}
