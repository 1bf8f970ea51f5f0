#pragma once

#include <QObject>

// Drives the tunnel. For now only its notification: `connectionsReset()` is
// emitted after the tunnel has reset its forwarded connections, so that
// streams running through them reconnect.
class TunnelController : public QObject {
    Q_OBJECT

public:
    explicit TunnelController(QObject* parent = nullptr);

signals:
    void connectionsReset();
};
