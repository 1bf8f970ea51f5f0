#pragma once

#include "ScreenReader.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class AppSession;

// What a person does on the sandbox's desktop around the running program:
// a window manager and a system tray on the screen, the tray icon pressed,
// the controls the screen reader names clicked with the pointer, and the
// keyring's unlock prompt answered from the keyboard. The program must run
// with the screen reader's environment (ScreenReader::environment()).
class DesktopRoad {
public:
    // The tray's window class (trayer's strip).
    inline static const QString trayClass = QStringLiteral("trayer");

    explicit DesktopRoad(AppSession& session);

    // Starts the window manager and the tray, before the program starts;
    // false with a reason in `error`.
    bool prepareDesktop(QString* error);

    const ScreenReader& reader() const { return m_reader; }

    // Clicks what says `name` (with `role` when given) once it shows;
    // false, with what the screen showed in `error`, when nothing came.
    bool press(const QString& name, QString* error, const QString& role = {});
    // The tray icon's left button: the status panel.
    bool openPanel(QString* error);

    // Answers the open unlock prompt from the keyboard: `password` typed,
    // then Return (the password unlocks) or Escape (cancels). True once it
    // is gone.
    bool answerUnlockPrompt(const QString& password, const QString& key);

    // The secrets item as another program reads it from the keyring
    // (`secret-tool`, which brings up the unlock prompt when it is locked);
    // none while it cannot be read.
    std::optional<QJsonObject> vaultInKeyring() const;

    // Whether one of the nodes is named `name`, as a screen reader reads it.
    static bool says(const QList<AccessibleNode>& nodes, const QString& name);

private:
    AppSession& m_session;
    ScreenReader m_reader;
};
