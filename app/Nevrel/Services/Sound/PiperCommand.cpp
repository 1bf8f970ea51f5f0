/*
 * Prepares what the speech program is given: the argument list, the one line of text on its input,
 * and the speaker number if one applies. The editor's length hint and input() share maxTextLength
 * and count characters through UserText, not as UTF-16 units. lengthText() judges the text as
 * typed apart from its ends, while input() first reduces it to words and then cuts it to the
 * limit. Nothing here keeps state, so the calls need no order.
 */
#include "Services/Sound/PiperCommand.h"

#include "Models/UserText.h"

#include <QDir>

qsizetype PiperCommand::characterCount(const QString& text)
{
    return UserText::characterCount(UserText::trimmed(text));
}

QString PiperCommand::lengthText(const QString& text)
{
    // A text of exactly 1000 characters still gets the plain count; the request to shorten it
    // starts at 1001.
    const qsizetype n = characterCount(text);
    if (n <= maxTextLength) {
        return QStringLiteral("%1 von h\u00F6chstens %2 Zeichen").arg(n).arg(maxTextLength);
    }
    return QStringLiteral("%1 Zeichen \u2013 h\u00F6chstens %2 Zeichen. K\u00FCrze den Text oder teile ihn auf zwei "
                          "Ansagen auf.")
        .arg(n)
        .arg(maxTextLength);
}

QStringList PiperCommand::arguments(const PiperInstallation& installation, const PiperVoiceFiles& files,
                                    std::optional<int> speaker, const QString& output)
{
    QStringList list{QStringLiteral("--quiet"),
                     QStringLiteral("--model"),
                     QDir::toNativeSeparators(files.model),
                     QStringLiteral("--config"),
                     QDir::toNativeSeparators(files.config),
                     QStringLiteral("--espeak_data"),
                     QDir::toNativeSeparators(installation.espeakData),
                     QStringLiteral("--output_file"),
                     QDir::toNativeSeparators(output)};
    // Without a speaker the option is left out altogether, which is what speakerArgument() asks
    // for with a single-speaker voice.
    if (speaker) {
        list << QStringLiteral("--speaker") << QString::number(*speaker);
    }
    return list;
}

std::optional<QString> PiperCommand::input(const QString& text)
{
    // Words at every white-space or line-break character.
    QStringList words;
    QString current;
    // A word is stored only when it is not empty, so runs of white space, and white space at
    // either end, add no empty words and become single blanks when joined.
    for (const QChar c : text) {
        if (UserText::isWhitespace(c.unicode())) {
            if (!current.isEmpty()) {
                words.append(current);
                current.clear();
            }
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) {
        words.append(current);
    }
    if (words.isEmpty()) {
        return std::nullopt;
    }
    QString line = words.first();
    // A first word longer than the limit is cut inside the word, and the words after it are
    // dropped.
    if (UserText::characterCount(line) > maxTextLength) {
        line = UserText::firstCharacters(line, maxTextLength);
    } else {
        for (qsizetype i = 1; i < words.size(); ++i) {
            // Counted joined: a word that starts with a combining mark
            // becomes one character with the blank before it.
            const QString joined = line + u' ' + words[i];
            // Stops at the first word that does not fit, so no later, shorter word is pulled
            // forward. After a line of 998 characters, "a" fits (998 + 1 + 1 = 1000) but "ab"
            // would make 1001 and ends the text.
            if (UserText::characterCount(joined) > maxTextLength) {
                break;
            }
            line = joined;
        }
    }
    // The line feed comes on top of the limit, so a full line is 1000 characters plus this one.
    return line + u'\n';
}

std::optional<int> PiperCommand::speakerArgument(const PiperVoice& voice, int speaker)
{
    if (voice.speakerCount < 2) {
        return std::nullopt;
    }
    // Speakers count from 0: with a speakerCount of 4 the values 0 to 3 pass, while 4 or -1 give
    // the default speaker.
    if (speaker >= 0 && speaker < voice.speakerCount) {
        return speaker;
    }
    return voice.defaultSpeaker;
}
