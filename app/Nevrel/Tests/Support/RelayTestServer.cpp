#include "RelayTestServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>

RelayTestServer::RelayTestServer(const TestCertificate& certificate, QObject* parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("relay-test"), QWebSocketServer::SecureMode, this))
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(certificate.certificate);
    ssl.setPrivateKey(certificate.key);
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(ssl);

    connect(m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            auto connection = std::make_shared<Connection>();
            connection->request = socket->request();
            connection->socket = socket;
            m_connections.append(connection);
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [connection](const QString& text) { connection->received.append(text); });
            connect(socket, &QWebSocket::disconnected, this, [connection, socket] {
                connection->closed = true;
                connection->closeCode = socket->closeCode();
            });
        }
    });
}

RelayTestServer::~RelayTestServer()
{
    m_server->close();
}

bool RelayTestServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QString RelayTestServer::serverURL() const
{
    return QStringLiteral("wss://127.0.0.1:%1/ws").arg(m_server->serverPort());
}

int RelayTestServer::openConnections() const
{
    int open = 0;
    for (const auto& connection : m_connections) {
        open += connection->closed ? 0 : 1;
    }
    return open;
}

void RelayTestServer::sendText(int index, const QString& text)
{
    if (QWebSocket* socket = m_connections.at(index)->socket) {
        socket->sendTextMessage(text);
    }
}

void RelayTestServer::sendBinary(int index, const QByteArray& bytes)
{
    if (QWebSocket* socket = m_connections.at(index)->socket) {
        socket->sendBinaryMessage(bytes);
    }
}

void RelayTestServer::close(int index)
{
    if (QWebSocket* socket = m_connections.at(index)->socket) {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}
