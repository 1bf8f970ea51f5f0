#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The picture a relay event may carry. Only a Base64 data URI of a JPEG or
// PNG picture, at most 2 MiB long, is passed on; anything else counts as no
// picture.
class ThumbnailDataUri {
public:
    static constexpr qsizetype maxLength = 2 * 1024 * 1024;

    static bool isAcceptable(QStringView uri);
    // The text itself when it is acceptable, else nothing.
    static std::optional<QString> accepted(const std::optional<QString>& uri);
};
