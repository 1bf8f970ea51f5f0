#include "Views/Popup/LoadingLabel.h"

LoadingLabel::LoadingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont labelFont = font();
    labelFont.setPixelSize(13);
    labelFont.setWeight(QFont::Medium);
    setFont(labelFont);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(255, 255, 255, int(0.75 * 255)));
    setPalette(colours);
}
