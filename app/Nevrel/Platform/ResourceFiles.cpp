#include "Platform/ResourceFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef NEVREL_SOURCE_RESOURCES_DIR
#define NEVREL_SOURCE_RESOURCES_DIR ""
#endif

namespace {

QStringList folders(const QString* programFolder)
{
    QStringList result;
    const QString configured = QString::fromLocal8Bit(qgetenv("NEVREL_DATA_DIR"));
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) {
        result.append(configured);
    }
    if (programFolder != nullptr) {
        result.append(QDir::cleanPath(*programFolder + QStringLiteral("/../share/nevrel")));
        result.append(QDir::cleanPath(*programFolder + QStringLiteral("/../../share/nevrel")));
    }
    result.append(QStringLiteral("/usr/share/nevrel"));
    const QString source = QStringLiteral(NEVREL_SOURCE_RESOURCES_DIR);
    if (!source.isEmpty()) {
        result.append(source);
    }
    return result;
}

bool staysInside(const QString& relativePath)
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath)) {
        return false;
    }
    for (const QString& part : relativePath.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String(".")) {
            return false;
        }
    }
    return true;
}

QString firstFolderHolding(const QString& relativePath, const QStringList& candidates)
{
    if (!staysInside(relativePath)) {
        return {};
    }
    for (const QString& folder : candidates) {
        if (QFileInfo(folder + QLatin1Char('/') + relativePath).isFile()) {
            return folder;
        }
    }
    return {};
}

} // namespace

namespace ResourceFiles {

QStringList searchFolders(const QString& programFolder)
{
    return folders(&programFolder);
}

QStringList searchFolders()
{
    if (QCoreApplication::instance() == nullptr) {
        return folders(nullptr);
    }
    const QString programFolder = QCoreApplication::applicationDirPath();
    return folders(&programFolder);
}

QString find(const QString& relativePath)
{
    const QString folder = firstFolderHolding(relativePath, searchFolders());
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + relativePath;
}

QString folderHolding(const QString& relativePath, const QString& programFolder)
{
    return firstFolderHolding(relativePath, searchFolders(programFolder));
}

} // namespace ResourceFiles
