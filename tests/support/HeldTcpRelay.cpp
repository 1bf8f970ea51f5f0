/*
 * Accepts clients on one loopback port and shuttles bytes between each of them and a second socket
 * opened to the upstream port. A client and its upstream socket share a Pair, whose missing
 * upstream marks it as still held. Bytes read before the upstream is connected collect in the pair
 * and are flushed when the connection comes up. The socket handlers keep raw Pair pointers, so
 * pairs stay in the list, even after their client has gone, until the relay is destroyed.
 */
#include "HeldTcpRelay.h"

#include <utility>

HeldTcpRelay::HeldTcpRelay(quint16 upstreamPort, QObject* parent)
    : QObject(parent)
    , m_upstreamPort(upstreamPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HeldTcpRelay::accept);
}

HeldTcpRelay::~HeldTcpRelay()
{
    m_server.close();
    // Taken out first: the sockets' ends report back while they close.
    const QList<Pair*> pairs = std::exchange(m_pairs, {});
    for (Pair* pair : pairs) {
        if (QTcpSocket* client = pair->client.data())
            client->abort();
        if (QTcpSocket* upstream = pair->upstream.data())
            upstream->abort();
    }
    // The pairs go last because aborting a socket can run handlers that still read them.
    qDeleteAll(pairs);
}

bool HeldTcpRelay::listen()
{
    return m_server.listen(QHostAddress::LocalHost);
}

void HeldTcpRelay::release()
{
    m_held = false;
    for (Pair* pair : std::as_const(m_pairs)) {
        // Clients that have already left, or already have an upstream, are skipped.
        if (pair->client && !pair->upstream)
            connectThrough(*pair);
    }
}

void HeldTcpRelay::accept()
{
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        ++m_clients;
        auto* pair = new Pair;
        pair->client = client;
        m_pairs.append(pair);
        connect(client, &QTcpSocket::readyRead, this, [pair, client] {
            const QByteArray data = client->readAll();
            QTcpSocket* upstream = pair->upstream.data();
            if (upstream != nullptr && upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(data);
            else
                pair->waiting += data;
        });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { clientGone(client); });
        if (!m_held)
            connectThrough(*pair);
    }
}

void HeldTcpRelay::connectThrough(Pair& pair)
{
    auto* upstream = new QTcpSocket(this);
    pair.upstream = upstream;
    Pair* const target = &pair;
    connect(upstream, &QTcpSocket::connected, this, [target, upstream] {
        // Exchanging empties the buffer as it is sent, so its bytes go out once.
        if (!target->waiting.isEmpty())
            upstream->write(std::exchange(target->waiting, {}));
    });
    connect(upstream, &QTcpSocket::readyRead, this, [target, upstream] {
        const QByteArray data = upstream->readAll();
        if (QTcpSocket* client = target->client.data())
            client->write(data);
    });
    connect(upstream, &QTcpSocket::disconnected, this, [target] {
        if (QTcpSocket* client = target->client.data())
            client->disconnectFromHost();
    });
    upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
}

void HeldTcpRelay::clientGone(QTcpSocket* client)
{
    for (Pair* pair : std::as_const(m_pairs)) {
        if (pair->client != client)
            continue;
        // An upstream socket exists only once the client was let through, so its absence means the
        // client left while held.
        if (QTcpSocket* upstream = pair->upstream.data())
            upstream->disconnectFromHost();
        else
            ++m_givenUp;
        break;
    }
    client->deleteLater();
}
