#include "Views/Tray/UpdateAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

bool UpdateAlerts::hasModalWindow() const
{
    return QApplication::activeModalWidget() != nullptr;
}

bool UpdateAlerts::confirmUpdate(const QString& message, const QString& informative)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    // Release notes come from the update server: plain text only.
    box.setInformativeText(informative);
    QPushButton* now = box.addButton(QStringLiteral("Jetzt aktualisieren"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Später"), QMessageBox::RejectRole);
    box.setDefaultButton(now);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.raise();
    box.activateWindow();
    box.exec();
    return box.clickedButton() == now;
}

void UpdateAlerts::showUpdateError(const QString& message)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Update fehlgeschlagen"));
    box.setInformativeText(message);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}
