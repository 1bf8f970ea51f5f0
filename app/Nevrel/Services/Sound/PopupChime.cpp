#include "Services/Sound/PopupChime.h"

#include "Platform/ChimeOutput.h"

PopupChime::PopupChime(ChimeOutput& output)
    : m_output(output)
{
}

QUrl PopupChime::source()
{
    return QUrl(QStringLiteral("qrc:/sounds/popup-chime.wav"));
}

void PopupChime::play()
{
    m_output.play(source());
}
