#pragma once

#include "Models/PiperVoice.h"
#include "Services/Sound/PiperInstallation.h"
#include "Services/Sound/PiperVoiceFiles.h"

#include <QString>
#include <QStringList>

#include <optional>

// The speech program's command line and input, and the length rule of the
// announcement editor. Pure computations on values.
class PiperCommand {
public:
    // Characters (user-perceived) the program is given at most.
    static constexpr qsizetype maxTextLength = 1000;

    // The text trimmed at both ends, counted in characters.
    static qsizetype characterCount(const QString& text);
    static bool isTooLong(const QString& text) { return characterCount(text) > maxTextLength; }
    // "12 von höchstens 1000 Zeichen", or the hint to shorten the text.
    static QString lengthText(const QString& text);

    // Arguments after the program's own name: 9, or 11 with a speaker.
    static QStringList arguments(const PiperInstallation& installation, const PiperVoiceFiles& files,
                                 std::optional<int> speaker, const QString& output);
    // One line of at most 1000 characters with single blanks between the
    // words, ended by a line feed; nothing when the text holds no word.
    static std::optional<QString> input(const QString& text);
    // Nothing for single-speaker voices; else the speaker, or the voice's
    // default speaker when out of range.
    static std::optional<int> speakerArgument(const PiperVoice& voice, int speaker);
};
