#include "Models/UserText.h"

#include <QChar>
#include <QTextBoundaryFinder>

qsizetype UserText::characterCount(QStringView text)
{
    if (text.isEmpty()) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        ++count;
    }
    return count;
}

QString UserText::firstCharacters(const QString& text, qsizetype count)
{
    if (count <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = 0; i < count; ++i) {
        if (finder.toNextBoundary() < 0) {
            return text;
        }
    }
    return text.left(finder.position());
}

bool UserText::isWhitespace(char32_t c)
{
    // QChar::isSpace covers the separator categories and the C0/C1 line
    // controls (tab, line feed, vertical tab, form feed, carriage return,
    // next line).
    return QChar::isSpace(c);
}

QString UserText::trimmedWhere(const QString& text, bool (*strip)(QChar))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin])) {
        ++begin;
    }
    while (end > begin && strip(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString UserText::trimmed(const QString& text)
{
    return text.trimmed();
}
