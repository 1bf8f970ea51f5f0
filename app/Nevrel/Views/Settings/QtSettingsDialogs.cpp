#include "Views/Settings/QtSettingsDialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

QtSettingsDialogs::QtSettingsDialogs(QWidget* widget)
    : m_widget(widget)
{
}

QWidget* QtSettingsDialogs::window() const
{
    return m_widget ? m_widget->window() : nullptr;
}

std::optional<int> QtSettingsDialogs::ask(const Alert& alert)
{
    QMessageBox box(window());
    box.setWindowTitle(alert.title);
    box.setText(alert.title);
    box.setInformativeText(alert.message);
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> buttons;
    QPushButton* defaultButton = nullptr;
    QPushButton* cancelButton = nullptr;
    bool destructive = false;
    for (const Button& button : alert.buttons) {
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        switch (button.role) {
        case Role::cancel:
            role = QMessageBox::RejectRole;
            break;
        case Role::destructive:
            role = QMessageBox::DestructiveRole;
            break;
        case Role::normal:
        case Role::defaultAction:
            role = QMessageBox::AcceptRole;
            break;
        }
        QPushButton* added = box.addButton(button.title, role);
        if (button.role == Role::defaultAction) {
            defaultButton = added;
        }
        if (button.role == Role::cancel) {
            cancelButton = added;
            box.setEscapeButton(added);
        }
        destructive = destructive || button.role == Role::destructive;
        buttons.append(added);
    }
    // Return never takes a destructive answer by itself: without an action
    // of its own the alert's default, and the button with the focus, is the
    // safe one, cancelling.
    if (defaultButton == nullptr && destructive) {
        defaultButton = cancelButton;
    }
    if (defaultButton != nullptr) {
        box.setDefaultButton(defaultButton);
    }
    box.exec();
    const int index = static_cast<int>(buttons.indexOf(box.clickedButton()));
    if (index < 0) {
        return std::nullopt;
    }
    return index;
}

std::optional<QString> QtSettingsDialogs::chooseSavePath(const QString& suggestedName)
{
    return chooseSavePathTitled(suggestedName, QString());
}

std::optional<QString> QtSettingsDialogs::chooseSavePathTitled(const QString& suggestedName, const QString& title)
{
    QFileDialog dialog(window());
    if (!title.isEmpty()) {
        dialog.setWindowTitle(title);
    }
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("JSON (*.json)"));
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtSettingsDialogs::chooseOpenPath(const QString& title)
{
    QFileDialog dialog(window(), title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("JSON (*.json)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}
