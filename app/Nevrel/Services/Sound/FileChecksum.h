#pragma once

#include "Models/VoiceFile.h"

#include <QString>

#include <optional>

// Whether a downloaded voice file is exactly the one the catalog
// describes: same size, same SHA-256. The file is read in 1 MiB pieces, so
// memory stays small however large it is; callers run it off the user
// interface thread.
class FileChecksum {
public:
    static constexpr qint64 chunkSize = 1 << 20;

    // 64 lower-case hex digits; nothing, with the system's reason in
    // `error`, when the file cannot be opened or read.
    static std::optional<QString> sha256(const QString& path, QString* error = nullptr);
    // The size is compared first; a file of another size is not read.
    static bool matches(const QString& path, const VoiceFile& file);
};
