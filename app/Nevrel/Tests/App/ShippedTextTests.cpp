/*
 * Walks the source tree and the resource folder and reports words and key symbols that belong to
 * another desktop. The findings() function picks the files, stringLiterals() cuts C++ sources into
 * their string texts, and otherSystemWords() supplies the pattern run over each text. Resource
 * files skip the scanner and are matched whole. The first two tests pin down the scanner and the
 * pattern on small samples, so that an empty result in the last test means something.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

// The application runs on a Linux desktop: no text it shows may point at
// another desktop system's machines, places or settings, nor name keys by
// that system's key symbols (command, option, shift, control, delete,
// escape, return, tab) instead of the names Linux keyboards use. Only what
// ships is read: the string literals of the application's sources (comments
// and identifiers are not shown to anyone) and the text resources.

namespace {

// The text is kept as spelled in the source, with escapes undecoded; the pattern relies on that to
// find key symbols written as escapes.
struct Literal {
    int line = 0;
    QString text;
};

// The contents of every string literal, raw strings included, with the line
// where it begins; comments and character literals are skipped.
QList<Literal> stringLiterals(const QString& source)
{
    // One pass over the source, in which each branch consumes a whole token. The order matters:
    // comments are tested before quotes, so a quote inside a comment opens no literal, and a raw
    // string before a plain one, so its own quotes do not end it.
    QList<Literal> literals;
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = source.size();
    // Reads past the end as a null character, so looking one ahead at the last position is
    // harmless.
    auto at = [&](qsizetype k) { return k < n ? source.at(k) : QChar(); };
    while (i < n) {
        const QChar c = source.at(i);
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c == u'/' && at(i + 1) == u'/') {
            while (i < n && source.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && at(i + 1) == u'*') {
            i += 2;
            while (i < n && !(source.at(i) == u'*' && at(i + 1) == u'/')) {
                // Line breaks inside a block comment are consumed here and not by the branch
                // above, so they have to be counted here to keep later line numbers right.
                line += source.at(i) == u'\n';
                ++i;
            }
            i += 2;
        } else if (c == u'R' && at(i + 1) == u'"' && (i == 0 || !source.at(i - 1).isLetterOrNumber())) {
            // The delimiter stands between the quote and the parenthesis: for R"x(abc)x" it is x,
            // so the text ends at )x" and is abc.
            const qsizetype open = source.indexOf(u'(', i + 2);
            const QString close = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(close, open);
            const QString text = source.mid(open + 1, end - open - 1);
            literals.append({line, text});
            // Counted only after the literal is stored, because its line is the one where it
            // begins.
            line += int(text.count(u'\n'));
            i = end + close.size();
        } else if (c == u'"' || c == u'\'') {
            QString text;
            ++i;
            while (i < n && source.at(i) != c && source.at(i) != u'\n') {
                // A backslash is copied together with the character after it, so an escaped quote
                // does not end the literal.
                if (source.at(i) == u'\\')
                    text += source.at(i++);
                text += source.at(i++);
            }
            ++i;
            // Character literals are scanned the same way and then dropped; otherwise the quote in
            // '"' would open a string.
            if (c == u'"')
                literals.append({line, text});
        } else {
            ++i;
        }
    }
    return literals;
}

const QRegularExpression& otherSystemWords()
{
    // Key symbols count as written in the text or as a \u escape in a
    // literal.
    static const QRegularExpression words(
        QStringLiteral("\\b(Mac|Macs|macOS|MacBook|Finder|Systemeinstellungen|Bedienungshilfen|Men\u00FCleiste|"
                       "Men\u00FCleisten-\\w*)\\b"
                       "|[\u2318\u2325\u21E7\u2303\u232B\u2326\u238B\u21A9\u21E5]"
                       "|\\\\(u|U0000)(2318|2325|21[eE]7|2303|232[bB]|2326|238[bB]|21[aA]9|21[eE]5)"));
    return words;
}

QStringList findings(const QString& root, const QStringList& nameFilters, bool literalsOnly)
{
    QStringList found;
    QDirIterator files(root, nameFilters, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // Tests, benchmarks and fuzzers are not shipped.
        if (relative.contains(QStringLiteral("Tests/")) || relative.startsWith(QStringLiteral("Benchmarks/")) ||
            relative.startsWith(QStringLiteral("Fuzz/")) || relative.contains(QStringLiteral("/tests/"))) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QList<Literal> pieces = literalsOnly ? stringLiterals(text) : QList<Literal>{{1, text}};
        for (const Literal& piece : pieces) {
            QRegularExpressionMatchIterator matches = otherSystemWords().globalMatch(piece.text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                const int line = piece.line + int(piece.text.left(match.capturedStart()).count(u'\n'));
                found << relative + u':' + QString::number(line) + QStringLiteral(": ") + match.captured();
            }
        }
    }
    return found;
}

} // namespace

TEST(ShippedText, theLiteralScannerSeesOnlyTexts)
{
    const QString source = QStringLiteral("// Finder comment\n"
                                          "QTextBoundaryFinder finder; /* Mac */ char c = '\"';\n"
                                          "auto a = QStringLiteral(\"auf diesem Mac\") + \"x \\\" Finder\";\n"
                                          "auto b = R\"x(Systemeinstellungen)x\";\n");
    QStringList texts;
    for (const Literal& literal : stringLiterals(source))
        texts << QString::number(literal.line) + u':' + literal.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("3:auf diesem Mac"), QStringLiteral("3:x \\\" Finder"),
                                  QStringLiteral("4:Systemeinstellungen")}));
}

TEST(ShippedText, keySymbolsOfAnotherSystemAreFoundWrittenOrEscaped)
{
    const QStringList found{QStringLiteral("\u2318Q"), QStringLiteral("Esc = Abbrechen, \u232B = L\u00F6schen"),
                            QStringLiteral("\\u21E7\\u2325"), QStringLiteral("\\U00002303")};
    for (const QString& text : found) {
        EXPECT_TRUE(otherSystemWords().match(text).hasMatch()) << text.toStdString();
    }
    // Arrow keys exist on Linux keyboards too, so their symbols must pass although their code
    // points lie near the listed ones.
    const QStringList passed{QStringLiteral("Strg+Alt+Umschalt+Super+R\u00FCcktaste"), QStringLiteral("\u2190 \u2192"),
                             QStringLiteral("\\u2190")};
    for (const QString& text : passed) {
        EXPECT_FALSE(otherSystemWords().match(text).hasMatch()) << text.toStdString();
    }
}

TEST(ShippedText, speaksOfTheLinuxDesktop)
{
    const QString app = QStringLiteral(NEVREL_APP_SOURCE_DIR);
    // A wrong source folder would hold no files and so no findings, and the test would pass
    // without having read anything.
    ASSERT_TRUE(QFile::exists(app + QStringLiteral("/Nevrel/main.cpp")));
    QStringList found = findings(app, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, true);
    found << findings(app + QStringLiteral("/Nevrel/Resources"),
                      {QStringLiteral("*.json"), QStringLiteral("*.txt"), QStringLiteral("*.svg")}, false);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
