#pragma once

#include "Platform/ChimeOutput.h"

#include <QObject>

class QSoundEffect;

// The chime output on the default audio output device through a Qt sound
// effect, loaded at its first play.
class QtChimeOutput
    : public QObject
    , public ChimeOutput {
    Q_OBJECT
public:
    explicit QtChimeOutput(QObject* parent = nullptr);
    ~QtChimeOutput() override;

    void play(const QUrl& source) override;

private:
    QSoundEffect* m_effect = nullptr;
};
