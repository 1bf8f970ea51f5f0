#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback TCP relay in front of a test server that can hold its clients
// unanswered: while held it takes every connection and what the client
// sends, but passes nothing on, as a server that is slow to answer does.
// Once released, each client still waiting is connected through with what
// it sent so far, and new clients go straight through. Runs on the thread's
// event loop (the tests' waits turn it).
class HeldTcpRelay : public QObject {
    Q_OBJECT

public:
    // Relays to `upstreamPort` on the loopback address; starts held.
    explicit HeldTcpRelay(quint16 upstreamPort, QObject* parent = nullptr);
    ~HeldTcpRelay() override;

    // Listens on a free loopback port; false when it cannot.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    // Connects every waiting client through and lets later ones pass.
    void release();
    bool isHeld() const { return m_held; }

    // Clients that connected so far.
    int clientCount() const { return m_clients; }
    // Clients that gave up while they were held (closed unanswered).
    int clientsGivenUp() const { return m_givenUp; }

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray waiting;
    };

    void accept();
    void connectThrough(Pair& pair);
    void clientGone(QTcpSocket* client);

    quint16 m_upstreamPort;
    QTcpServer m_server;
    QList<Pair*> m_pairs;
    bool m_held = true;
    int m_clients = 0;
    int m_givenUp = 0;
};
