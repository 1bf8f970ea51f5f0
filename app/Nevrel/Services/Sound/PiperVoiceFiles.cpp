#include "Services/Sound/PiperVoiceFiles.h"

#include <QDir>

PiperVoiceFiles PiperVoiceFiles::of(const PiperVoice& voice, const QString& folder)
{
    const QDir dir(folder);
    return {dir.filePath(voice.model.fileName()), dir.filePath(voice.config.fileName())};
}
