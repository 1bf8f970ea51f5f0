/*
 * Turns raw bytes into checked text or names the first reason against it. The tests on the byte
 * count come before decoding, so oversized input is never decoded; the tests on characters follow.
 */
#include "Services/Tunnel/Store/WireGuardFile.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

bool isTrimmed(QChar c)
{
    const char16_t u = c.unicode();
    // U+2028 and U+2029 have categories of their own, so the space-separator test does not cover
    // them.
    return c.category() == QChar::Separator_Space || u == 0x09 || (u >= 0x0A && u <= 0x0D) || u == 0x85 ||
           u == 0x2028 || u == 0x2029;
}

} // namespace

QString WireGuardFile::description(Problem problem)
{
    switch (problem) {
    case Problem::empty:
        return QStringLiteral("Die Datei ist leer.");
    case Problem::tooLarge:
        return QStringLiteral("Die Datei ist zu groß für eine WireGuard-Konfiguration.");
    case Problem::notText:
        return QStringLiteral("Die Datei ist keine Textdatei.");
    }
    return QString();
}

std::variant<QString, WireGuardFile::Problem> WireGuardFile::text(const QByteArray& data)
{
    if (data.isEmpty()) {
        return Problem::empty;
    }
    if (data.size() > maxBytes) {
        return Problem::tooLarge;
    }
    // Stateless makes a sequence cut off at the end an error instead of input awaiting more bytes;
    // ConvertInitialBom keeps a byte-order mark in the text.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError()) {
        return Problem::notText;
    }
    // NUL is valid UTF-8, so the decoder does not report it.
    if (text.contains(QChar(u'\0'))) {
        return Problem::notText;
    }
    if (std::all_of(text.cbegin(), text.cend(), isTrimmed)) {
        return Problem::empty;
    }
    return text;
}
