#include "Views/Tunnel/WireGuardFilePanel.h"

#include "Views/Common/FileDialogFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

namespace {
// Where the dialog starts, for as long as the program runs: the settings'
// page and the wizard's share it.
FileDialogFolder& folder()
{
    static FileDialogFolder folder;
    return folder;
}
} // namespace

WireGuardImport::Sources WireGuardFilePanel::sources()
{
    return {&WireGuardFilePanel::pick, [] {
                QClipboard* clipboard = QGuiApplication::clipboard();
                return clipboard ? clipboard->text() : QString();
            }};
}

std::optional<QString> WireGuardFilePanel::pick()
{
    QFileDialog dialog(QApplication::activeWindow(), message, folder().start());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QStringLiteral("WireGuard-Datei (*.conf)"), QStringLiteral("Textdatei (*.txt)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    folder().remember(path);
    return path;
}
