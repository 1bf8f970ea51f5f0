#pragma once

#include "TestCertificate.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWebSocket;
class QWebSocketServer;

// A relay stand-in for loopback tests: a TLS WebSocket server on 127.0.0.1
// that records every connection (its request, the texts it received and how
// it ended) and lets the test send messages down any of them.
class RelayTestServer : public QObject {
    Q_OBJECT
public:
    struct Connection {
        QNetworkRequest request;
        QPointer<QWebSocket> socket;
        QStringList received;
        bool closed = false;
        std::optional<int> closeCode; // the code the client closed with

        QByteArray header(const QByteArray& name) const { return request.rawHeader(name); }
    };

    explicit RelayTestServer(const TestCertificate& certificate, QObject* parent = nullptr);
    ~RelayTestServer() override;

    bool listen();
    // "wss://127.0.0.1:<port>/ws"
    QString serverURL() const;

    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    const Connection& connection(int index) const { return *m_connections.at(index); }
    int openConnections() const;

    void sendText(int index, const QString& text);
    void sendBinary(int index, const QByteArray& bytes);
    void ping(int index) { sendText(index, QStringLiteral("{\"type\":\"ping\"}")); }
    // Closes the connection from the server's side.
    void close(int index);

private:
    QWebSocketServer* m_server;
    QList<std::shared_ptr<Connection>> m_connections;
};
