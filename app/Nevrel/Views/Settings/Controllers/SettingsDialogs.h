#pragma once

#include <QList>
#include <QString>

#include <optional>

// The alerts and file panels of the settings pages. The window shows real
// ones; tests answer them from a script.
class SettingsDialogs {
public:
    enum class Role { normal, cancel, destructive, defaultAction };
    struct Button {
        QString title;
        Role role = Role::normal;
    };
    struct Alert {
        QString title;
        QString message;
        QList<Button> buttons;
    };

    virtual ~SettingsDialogs() = default;

    // The index of the button pressed; none when the alert was dismissed.
    virtual std::optional<int> ask(const Alert& alert) = 0;
    // A path to write a JSON file to, suggested by name; none when cancelled.
    virtual std::optional<QString> chooseSavePath(const QString& suggestedName) = 0;
    // Likewise, with the dialog's title saying what the file will hold.
    virtual std::optional<QString> chooseSavePathTitled(const QString& suggestedName, const QString& title)
    {
        Q_UNUSED(title);
        return chooseSavePath(suggestedName);
    }
    // One JSON file to read, the dialog titled `title`; none when cancelled.
    virtual std::optional<QString> chooseOpenPath(const QString& title) = 0;
};
