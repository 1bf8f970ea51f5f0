#pragma once

#include "DurududOzo/PinnedCertificateCheck.h"

#include <QNetworkRequest>
#include <QWebSocket>

#include <memory>

// The console's event WebSocket, made by ProtectClient::eventsWebSocket()
// and not yet connected. Its TLS handshake passes the same certificate
// check as the client's requests, so the key header in its upgrade request
// only ever reaches the pinned console. The owner starts, reads, pings and
// closes it with the QWebSocket interface.
class ProtectEventSocket : public QWebSocket {
    Q_OBJECT
public:
    // The largest event message taken; the console's are a few kilobytes.
    // A longer one ends the connection.
    static constexpr quint64 maxMessageSize = 1024 * 1024;

    ProtectEventSocket(QNetworkRequest request, std::shared_ptr<PinnedCertificateCheck> check,
                       QObject* parent = nullptr);

    // Opens the connection. Once the client is invalidated nothing leaves:
    // it returns false and reports OperationError through error() later.
    bool start();

    const QNetworkRequest& request() const { return m_request; }

private:
    QNetworkRequest m_request;
    std::shared_ptr<PinnedCertificateCheck> m_check;
};
