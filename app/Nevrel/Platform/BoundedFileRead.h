#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

// Reads a file the user picked without letting it hold the caller: opened
// without blocking (a pipe or a device cannot wait for a writer), only a
// regular file (asked of the opened file, not the name), and never more
// than `limit` bytes.
class BoundedFileRead {
public:
    enum class Problem {
        unreadable, // missing, no permission, a read error
        notRegular, // a pipe, a device, a folder, a socket
        tooLarge, // more than the limit
    };

    static std::variant<QByteArray, Problem> read(const QString& path, qsizetype limit);
};
