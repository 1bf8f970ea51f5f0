#include "Views/Tunnel/WireGuardFilePanel.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

WireGuardImport::Sources WireGuardFilePanel::sources()
{
    return {&WireGuardFilePanel::pick, [] {
                QClipboard* clipboard = QGuiApplication::clipboard();
                return clipboard ? clipboard->text() : QString();
            }};
}

std::optional<QString> WireGuardFilePanel::pick()
{
    QFileDialog dialog(QApplication::activeWindow(), message);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QStringLiteral("WireGuard-Datei (*.conf)"), QStringLiteral("Textdatei (*.txt)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
