/*
 * Remembers the folder of a chosen file as an absolute path and checks that it still exists at
 * each start.
 */
#include "Views/Common/FileDialogFolder.h"

#include <QDir>
#include <QFileInfo>

QString FileDialogFolder::start() const
{
    return !m_last.isEmpty() && QFileInfo(m_last).isDir() ? m_last : QDir::homePath();
}

void FileDialogFolder::remember(const QString& chosenFile)
{
    m_last = QFileInfo(chosenFile).absolutePath();
}
