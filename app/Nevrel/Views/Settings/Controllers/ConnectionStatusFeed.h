#pragma once

#include "Models/ConnectionStatus.h"

#include <QObject>

// The connection status of one event source (the relay client, the
// console event stream) as the settings pages read it. Follows a source
// with a `status()` getter and a `statusChanged(ConnectionStatus)` signal;
// tests set it directly.
class ConnectionStatusFeed : public QObject {
    Q_OBJECT
public:
    explicit ConnectionStatusFeed(QObject* parent = nullptr);

    template <typename Source>
    void follow(Source& source)
    {
        setStatus(source.status());
        connect(&source, &Source::statusChanged, this, &ConnectionStatusFeed::setStatus);
    }

    ConnectionStatus status() const { return m_status; }
    void setStatus(ConnectionStatus status);

signals:
    void statusChanged(ConnectionStatus status);

private:
    ConnectionStatus m_status = ConnectionStatus::disconnected;
};
