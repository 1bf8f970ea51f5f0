/*
 * Works out the paths of the speech program and its data folder, either from a program the user
 * configured or from the application's own folder. The paths are only composed; whether anything
 * exists there is not checked.
 */
#include "Services/Sound/PiperInstallation.h"

#include <QDir>
#include <QFileInfo>

PiperInstallation PiperInstallation::inPrefix(const QString& prefix)
{
    const QString folder = QDir::cleanPath(prefix + QStringLiteral("/lib/nevrel/piper"));
    return {folder + QStringLiteral("/piper"), folder + QStringLiteral("/espeak-ng-data")};
}

PiperInstallation PiperInstallation::besideExecutable(const QString& executable)
{
    const QFileInfo info(executable);
    return {info.absoluteFilePath(), info.absolutePath() + QStringLiteral("/espeak-ng-data")};
}

PiperInstallation PiperInstallation::locate(const std::optional<QString>& configuredExecutable,
                                            const QString& applicationDir)
{
    if (configuredExecutable && !configuredExecutable->trimmed().isEmpty()) {
        return besideExecutable(configuredExecutable->trimmed());
    }
    // Going up from the application folder is resolved by cleanPath() in inPrefix(): "/usr/bin/.."
    // leads to "/usr/lib/nevrel/piper".
    return inPrefix(applicationDir + QStringLiteral("/.."));
}
