/*
 * Keeps an on/off flag and shows it through icon and label. A click flips the flag, renders it and
 * only then calls the callback, if there is one.
 */
#include "Views/Popup/CameraSoundButton.h"

#include "Views/Common/Tokens.h"

CameraSoundButton::CameraSoundButton(const PopupSoundContent& content, QWidget* parent)
    : CircleIconButton(QStringLiteral("speaker-waves"), iconSize, diameter, Tokens::pillBtn, Tokens::pillFg,
                       QStringLiteral("Kameraton"), parent)
    , m_soundOn(content.enabled)
    , m_onToggle(content.onToggle)
{
    connect(this, &QAbstractButton::clicked, this, &CameraSoundButton::tapped);
    render();
}

void CameraSoundButton::tapped()
{
    m_soundOn = !m_soundOn;
    render();
    if (m_onToggle)
        m_onToggle(m_soundOn);
}

void CameraSoundButton::render()
{
    setIconName(m_soundOn ? QStringLiteral("speaker-waves") : QStringLiteral("speaker-xmark"));
    // The label names what the next click does, while the icon shows the present state.
    setLabel(m_soundOn ? QStringLiteral("Kameraton ausschalten") : QStringLiteral("Kameraton einschalten"));
}
