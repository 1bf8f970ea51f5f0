#pragma once

#include "Models/NetworkKind.h"

#include <QString>
#include <QStringList>

// One report of the computer's network path: whether it leads anywhere,
// its interfaces (the preferred one first) and the kinds of link the
// preferred interface uses.
struct NetworkPath {
    bool satisfied = false;
    QStringList interfaces;
    bool expensive = false;
    bool usesCellular = false;
    bool usesWifi = false;
    bool usesEthernet = false;

    bool operator==(const NetworkPath&) const = default;

    // Cellular (or expensive) before Wi-Fi before wired Ethernet; else other.
    NetworkKind kind() const;
    // Status, interfaces and expense as one text: two reports with the same
    // signature are the same network.
    QString signature() const;
};
