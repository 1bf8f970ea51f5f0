/*
 * Locates the application's own sound files on disk. The folder is recognised by the voice catalog
 * lying in it, and the catalog and the built-in recordings are then looked up as paths below that
 * folder.
 */
#include "Services/Sound/SoundResources.h"

#include "Models/SoundSettings.h"
#include "Platform/ResourceFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString catalogName = QStringLiteral("piper-voices.json");

} // namespace

QString SoundResources::defaultDirectory(const QString& applicationDir)
{
    const QString folder = ResourceFiles::folderHolding(catalogName, applicationDir);
    if (!folder.isEmpty()) {
        return folder;
    }
    // Nowhere: the last place searched, where the error will name it.
    return ResourceFiles::searchFolders(applicationDir).constLast();
}

QString SoundResources::voiceCatalogPath() const
{
    return QDir(m_directory).filePath(catalogName);
}

// The name is checked before a path is built: it has to belong to a built-in entry and hold no
// separator or leading dot. A name "x" gives "Sounds/x.wav" in the folder.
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
