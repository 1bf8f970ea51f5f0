#pragma once

#include <QString>
#include <QStringList>

// Files installed beside the program (licence notices, sound assets, the
// voice catalog): <prefix>/share/nevrel/<relative path>. A build tree finds
// them through NEVREL_DATA_DIR or <build>/share/nevrel.
namespace ResourceFiles {

// The folders searched, in order.
QStringList searchFolders();

// The first existing file at `relativePath` in those folders; empty when
// there is none or the path could leave them (absolute, "..").
QString find(const QString& relativePath);

}  // namespace ResourceFiles
