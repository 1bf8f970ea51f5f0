#pragma once

#include <QString>
#include <QStringList>

// Files installed beside the program (licence notices, sound assets, the
// voice catalog): <prefix>/share/nevrel/<relative path>. A build tree finds
// them through NEVREL_DATA_DIR, <build>/share/nevrel or, last, the resources
// of the source tree it was built from.
namespace ResourceFiles {

// The folders searched, in order: NEVREL_DATA_DIR (when absolute),
// <programFolder>/../share/nevrel, <programFolder>/../../share/nevrel,
// /usr/share/nevrel, the source tree's resources.
QStringList searchFolders(const QString& programFolder);
// The same for this program's folder (the first two left out before the
// application object exists).
QStringList searchFolders();

// The first existing file at `relativePath` in those folders; empty when
// there is none or the path could leave them (absolute, "..").
QString find(const QString& relativePath);
// The first of the folders for `programFolder` that holds a file at
// `relativePath`; empty under the same conditions.
QString folderHolding(const QString& relativePath, const QString& programFolder);

} // namespace ResourceFiles
