#pragma once

#include "Models/NetworkKind.h"
#include "Services/Tunnel/Common/TunnelPhase.h"

#include <QString>

// User-facing German texts of the tunnel and its routing.
class TunnelText {
public:
    TunnelText() = delete;

    struct Status {
        QString title;
        QString subtitle;

        bool operator==(const Status&) const = default;
    };

    // A button's or rule's webhook may not go through the tunnel.
    inline static const QString webhookNotRouted = QStringLiteral("Button unterwegs nicht erreichbar.");
    // The talkback target lies outside the tunnel.
    inline static const QString talkbackNotRouted =
        QStringLiteral("Sprechen unterwegs nicht möglich (Kamera nicht im Tunnel).");

    // Title and subtitle of the tunnel page's status for a phase.
    static Status status(const TunnelPhase& phase);
    // "<day and time> · über <network>"; the caller writes the day and time.
    static QString lastConnection(const QString& dayAndTime, NetworkKind via);
    // The connection chip: away (through the tunnel) or at home.
    static QString connectedChip(bool viaTunnel);
    // The console address lies outside the configuration's AllowedIPs.
    static QString consoleNotRouted(const QString& host);
    // Why the console is not reached through the tunnel, `failure` the
    // tunnel's own reason: while the console is reached directly only the
    // tunnel fails; otherwise neither path reaches it.
    static QString routeProblem(const QString& failure, bool consoleReachedDirectly);
};
