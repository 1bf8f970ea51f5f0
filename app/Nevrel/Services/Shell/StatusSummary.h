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

    // "Protect: verbunden · unterwegs" and the like.
    QString protectStatusLabel() const;
    // The menu's status line: the parts in use joined by " · ", or
    // "Nicht eingerichtet".
    QString statusLine() const;
    // The icon's colour state: a disconnected or outdated source wins, then
    // connecting; nothing in use counts as disconnected.
    ConnectionStatus iconStatus() const;
};
