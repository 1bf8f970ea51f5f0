#include "Services/Sound/SoundResources.h"

#include "Models/SoundSettings.h"

#include <QDir>
#include <QFileInfo>

#ifndef NEVREL_SOURCE_RESOURCES_DIR
#define NEVREL_SOURCE_RESOURCES_DIR ""
#endif

namespace {

const QString catalogName = QStringLiteral("piper-voices.json");

} // namespace

QString SoundResources::defaultDirectory(const QString& applicationDir)
{
    const QString installed = QDir::cleanPath(applicationDir + QStringLiteral("/../share/nevrel"));
    if (QFileInfo::exists(installed + u'/' + catalogName)) {
        return installed;
    }
    return QStringLiteral(NEVREL_SOURCE_RESOURCES_DIR);
}

QString SoundResources::voiceCatalogPath() const
{
    return QDir(m_directory).filePath(catalogName);
}

std::optional<QString> SoundResources::bundledRecording(const QString& name) const
{
    bool known = false;
    for (const Announcement& entry : SoundSettings::bundled()) {
        known = known || entry.bundledResource == name;
    }
    if (!known || name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) {
        return std::nullopt;
    }
    const QString path = QDir(m_directory).filePath(QStringLiteral("Sounds/") + name + QStringLiteral(".wav"));
    const QFileInfo info(path);
    if (!info.isFile()) {
        return std::nullopt;
    }
    return path;
}
