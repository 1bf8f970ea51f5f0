#pragma once

#include "Views/Tunnel/Controllers/WireGuardImport.h"

// The desktop's sources of a WireGuard configuration: a modal file dialog
// over the active window and the clipboard's text.
class WireGuardFilePanel {
public:
    WireGuardFilePanel() = delete;

    inline static const QString message = QStringLiteral("WireGuard-Datei (.conf) auswählen");

    static WireGuardImport::Sources sources();
    // The picked path; none when the dialog was cancelled. The dialog starts
    // in the folder of the last picked file, else in the home folder.
    static std::optional<QString> pick();
};
