#include "Views/Common/SoundFilePicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
// The folder of the last chosen file, for as long as the program runs.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

// The last folder while it still exists, else the home folder.
QString startFolder()
{
    const QString& last = lastFolder();
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}
} // namespace

std::optional<QString> SoundFilePicker::chooseMP3(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("MP3 hinzufügen"), startFolder(), QStringLiteral("MP3 (*.mp3)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Hinzufügen"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().constFirst();
    lastFolder() = QFileInfo(path).absolutePath();
    return path;
}
