#pragma once

#include <QObject>

// Follows the desktop's system tray, the one that holds tray icons: it may
// come after the program started, and it may go (and come again) while the
// program runs.
class SystemTrayWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemTrayWatch() override = default;

    // False where the tray cannot be followed; then nothing is reported.
    virtual bool isAvailable() const = 0;
    // Whether a tray holds the screen's tray now.
    virtual bool trayPresent() const = 0;

signals:
    // A tray came or went.
    void changed();
};
