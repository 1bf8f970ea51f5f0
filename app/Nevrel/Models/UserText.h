#pragma once

#include <QString>
#include <QStringView>

// Texts typed by the user, measured the way a reader sees them: one
// character is one user-perceived character (a letter with its combining
// accents, an emoji with its modifiers).
class UserText {
public:
    static qsizetype characterCount(QStringView text);
    // The first `count` characters (the whole text when it is shorter).
    static QString firstCharacters(const QString& text, qsizetype count);
    // Without white space and line breaks at both ends (Unicode spaces, tabs,
    // line feeds, no-break spaces, line and paragraph separators).
    static QString trimmed(const QString& text);
    // Without the characters `strip` names at both ends.
    static QString trimmedWhere(const QString& text, bool (*strip)(QChar));
    static bool isWhitespace(char32_t c);
};
