#include "Services/Sound/PopupChime.h"

#include <QSoundEffect>

PopupChime::PopupChime(QObject* parent)
    : QObject(parent)
{
}

PopupChime::~PopupChime() = default;

QUrl PopupChime::source()
{
    return QUrl(QStringLiteral("qrc:/sounds/popup-chime.wav"));
}

void PopupChime::play()
{
    if (m_effect == nullptr) {
        m_effect = new QSoundEffect(this);
        m_effect->setSource(source());
    }
    // Played again from the start when it still sounds.
    m_effect->stop();
    m_effect->play();
}
