/*
 * Runs a modal dialog for one existing file and remembers its folder, so that the next dialog
 * starts there.
 */
#include "Views/Common/SoundFilePicker.h"

#include "Views/Common/FileDialogFolder.h"

#include <QFileDialog>

namespace {
// Where the dialog starts, for as long as the program runs.
FileDialogFolder& folder()
{
    // Created on first use and shared by later calls, whatever their parent.
    static FileDialogFolder folder;
    return folder;
}
} // namespace

std::optional<QString> SoundFilePicker::chooseMP3(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("MP3 hinzufügen"), folder().start(), QStringLiteral("MP3 (*.mp3)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Hinzufügen"));
    // Leaves before remember(), so a cancelled dialog keeps the earlier folder.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().constFirst();
    folder().remember(path);
    return path;
}
