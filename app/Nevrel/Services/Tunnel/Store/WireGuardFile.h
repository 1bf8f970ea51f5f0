#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

// The byte-level check of a WireGuard configuration file or pasted text:
// at most 64 KiB of UTF-8 text with something besides white space.
class WireGuardFile {
public:
    WireGuardFile() = delete;

    static constexpr qsizetype maxBytes = 65536;

    enum class Problem { empty, tooLarge, notText };
    static QString description(Problem problem);

    // The text, unchanged (not trimmed, line endings and a leading
    // byte-order mark kept), or the first problem found.
    static std::variant<QString, Problem> text(const QByteArray& data);
};
