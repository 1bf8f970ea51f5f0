/*
 * Decides whether the picture text of a trigger is passed on unchanged or dropped. Length and
 * prefix are checked before the costlier Base64 decoding.
 */
#include "Services/Relay/ThumbnailDataUri.h"

#include <QByteArray>

#include <array>

bool ThumbnailDataUri::isAcceptable(QStringView uri)
{
    if (uri.size() > maxLength) {
        return false;
    }
    static constexpr std::array<QStringView, 2> prefixes = {
        QStringView(u"data:image/jpeg;base64,"),
        QStringView(u"data:image/png;base64,"),
    };
    for (QStringView prefix : prefixes) {
        if (!uri.startsWith(prefix, Qt::CaseInsensitive)) {
            continue;
        }
        const QStringView payload = uri.sliced(prefix.size());
        if (payload.isEmpty()) {
            return false;
        }
        for (QChar c : payload) {
            // toLatin1 below has no defined result for characters beyond Latin-1, so anything
            // outside ASCII is turned away first.
            if (c.unicode() > 0x7f) {
                return false;
            }
        }
        // Without the abort option the decoder would skip illegal characters and report a damaged
        // payload as decoded.
        const auto decoded = QByteArray::fromBase64Encoding(
            payload.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !decoded.decoded.isEmpty();
    }
    return false;
}

std::optional<QString> ThumbnailDataUri::accepted(const std::optional<QString>& uri)
{
    if (uri && isAcceptable(*uri)) {
        return uri;
    }
    return std::nullopt;
}
