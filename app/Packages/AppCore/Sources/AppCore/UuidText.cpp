/*
 * Reads and writes ids in one strict text form, checking the shape by hand before Qt parses it.
 */
#include "AppCore/UuidText.h"

std::optional<QUuid> UuidText::parse(QStringView text)
{
    // QUuid::fromString also takes braces, so the length and each character are checked first.
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const bool hyphenSlot = (i == 8 || i == 13 || i == 18 || i == 23);
        if (hyphenSlot) {
            if (c != u'-') {
                return std::nullopt;
            }
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    const QUuid uuid = QUuid::fromString(text);
    // Qt reports failure as a null id, so null is accepted only when the text itself spells that
    // id.
    if (uuid.isNull() && text != u"00000000-0000-0000-0000-000000000000") {
        return std::nullopt;
    }
    return uuid;
}

QString UuidText::format(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QUuid UuidText::random()
{
    return QUuid::createUuid();
}
