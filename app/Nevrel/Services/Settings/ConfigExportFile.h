#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes an exported configuration to the file the user chose. The file
// carries button tokens, so only its owner may read it (mode 0600), and it
// is replaced in one step: a failed write leaves the old file as it was.
class ConfigExportFile {
public:
    // Nothing on success, otherwise what the user is shown.
    static std::optional<QString> write(const QString& path, const QByteArray& data);
};
