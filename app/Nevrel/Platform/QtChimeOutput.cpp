#include "Platform/QtChimeOutput.h"

#include <QSoundEffect>

QtChimeOutput::QtChimeOutput(QObject* parent)
    : QObject(parent)
{
}

QtChimeOutput::~QtChimeOutput() = default;

void QtChimeOutput::play(const QUrl& source)
{
    if (m_effect == nullptr) {
        m_effect = new QSoundEffect(this);
    }
    if (m_effect->source() != source) {
        m_effect->setSource(source);
    }
    // Played again from the start when it still sounds.
    m_effect->stop();
    m_effect->play();
}
