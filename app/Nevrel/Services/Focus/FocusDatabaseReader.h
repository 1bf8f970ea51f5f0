#pragma once

#include "Models/FocusState.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

// Reads a focus database folder: "Assertions.json" (focus modes switched on
// by hand) and "ModeConfigurations.json" (modes with scheduled time windows).
// Nothing is cached; every call reads both files again.
class FocusDatabaseReader {
public:
    inline static const QString assertionsFile = QStringLiteral("Assertions.json");
    inline static const QString modeConfigurationsFile = QStringLiteral("ModeConfigurations.json");

    // The whole file, or the errno of the failed open or read.
    struct ReadResult {
        QByteArray bytes;
        int error = 0;
    };
    using FileReader = std::function<ReadResult(const QString& path)>;

    static FocusState state(const QString& directory, const QDateTime& now, const FileReader& read = &readFile);

    // Some store holds at least one assertion record.
    static bool hasActiveAssertion(const QByteArray& json);
    // Some enabled time trigger covers `now` (local hour and minute; a
    // trigger that names weekdays counts only on those days).
    static bool hasActiveScheduledMode(const QByteArray& json, const QDateTime& now);
    // A failed read for lack of permission (EACCES, EPERM).
    static bool isPermissionError(int error);

    static ReadResult readFile(const QString& path);
};
