#pragma once

#include "Models/ConnectionStatus.h"

#include <QString>

// What the status item sums up: the two event sources and whether each one
// is in use.
struct StatusSummary {
    ConnectionStatus relay = ConnectionStatus::disconnected;
    bool relayRunning = false;
    ConnectionStatus protect = ConnectionStatus::disconnected;
    bool protectConfigured = false; // the console session has a client
    bool viaTunnel = false; // the console route is the tunnel
    // The console is set up, but its key lies in a locked keyring.
    bool keyringLocked = false;
    // With keyringLocked: no keyring service runs to read it from.
    bool keyringServiceMissing = false;

    // The relay's state in a word or two: "Verbunden" and the like.
    static QString relayLabel(ConnectionStatus status);
    // "Protect: verbunden · unterwegs" and the like.
    QString protectStatusLabel() const;
    // The menu's status line: the parts in use joined by " · ", or
    // "Nicht eingerichtet". A console whose key is locked away is set up:
    // "Protect: Schlüsselbund gesperrt", or "Protect: kein
    // Schlüsselbund-Dienst" while no keyring service runs.
    QString statusLine() const;
    // The icon's colour state: a disconnected or outdated source wins, then
    // connecting; nothing in use counts as disconnected, and so does a
    // console whose key is locked away.
    ConnectionStatus iconStatus() const;
};
