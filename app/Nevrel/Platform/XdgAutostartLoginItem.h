#pragma once

#include "Platform/LoginItemService.h"

#include <QString>

// The login item as a freedesktop autostart entry: a desktop file in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) that starts the
// executable by its absolute path. The entry counts as enabled while it
// starts exactly this executable; hidden or switched off (the desktop's
// session settings do that) it awaits the user's approval. An entry for
// another executable is not registered.
class XdgAutostartLoginItem : public LoginItemService {
public:
    static constexpr const char* defaultFileName = "com.quillory.Nevrel.desktop";

    // The running executable under the default file name.
    XdgAutostartLoginItem();
    XdgAutostartLoginItem(QString executablePath, QString fileName);

    LoginItemStatus status() const override;
    bool registerItem(QString& error) override;
    bool unregisterItem(QString& error) override;

    // Read from the environment on every call.
    static QString autostartDirectory();
    QString entryPath() const;

    // The Exec value for the executable: the path in double quotes with the
    // characters the Desktop Entry format reserves escaped.
    static QString execValue(const QString& executablePath);
    QString entryText() const;

private:
    QString m_executablePath;
    QString m_fileName;
};
