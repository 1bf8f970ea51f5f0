#include "Platform/ResourceFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ResourceFiles {

QStringList searchFolders()
{
    QStringList folders;
    const QString configured = QString::fromLocal8Bit(qgetenv("NEVREL_DATA_DIR"));
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) {
        folders.append(configured);
    }
    if (QCoreApplication::instance() != nullptr) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        folders.append(QDir::cleanPath(programFolder + QStringLiteral("/../share/nevrel")));
        folders.append(QDir::cleanPath(programFolder + QStringLiteral("/../../share/nevrel")));
    }
    folders.append(QStringLiteral("/usr/share/nevrel"));
    return folders;
}

QString find(const QString& relativePath)
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath)) {
        return {};
    }
    for (const QString& part : relativePath.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String(".")) {
            return {};
        }
    }
    for (const QString& folder : searchFolders()) {
        const QString candidate = folder + QLatin1Char('/') + relativePath;
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return {};
}

}  // namespace ResourceFiles
