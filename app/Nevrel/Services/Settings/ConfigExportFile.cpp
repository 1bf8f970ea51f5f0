#include "Services/Settings/ConfigExportFile.h"
#include "Services/Settings/SettingsLog.h"

#include <QLoggingCategory>
#include <QSaveFile>

std::optional<QString> ConfigExportFile::write(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // Owner-only before any byte is written, whatever the file had before.
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    file.write(data) == data.size() && file.commit();
    if (!ok) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("Configuration export could not be written to %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return QStringLiteral("Die Datei konnte nicht gespeichert werden.");
    }
    return std::nullopt;
}
