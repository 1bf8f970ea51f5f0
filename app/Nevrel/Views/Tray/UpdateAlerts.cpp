#include "Views/Tray/UpdateAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString plainAsHtml(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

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
    // Release notes come from the update server: the informative text is
    // always escaped, so markup in them shows as text.
    box.setInformativeText(plainAsHtml(informative));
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
    box.setInformativeText(plainAsHtml(message));
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}
