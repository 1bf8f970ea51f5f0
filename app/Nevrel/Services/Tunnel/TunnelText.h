#pragma once

#include <QString>

// User-facing German texts of the tunnel and its routing.
class TunnelText {
public:
    TunnelText() = delete;

    // A button's or rule's webhook may not go through the tunnel.
    inline static const QString webhookNotRouted = QStringLiteral("Button unterwegs nicht erreichbar.");
};
