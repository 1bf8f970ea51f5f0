#pragma once

#include "Platform/TalkbackConnection.h"

#include <QHostAddress>
#include <QTimer>

// A connected UDP socket: sends go to the one peer, and the kernel reports
// what the peer's host answered about earlier datagrams (a closed port's
// ICMP reply) as an error of the next send. Host names are looked up
// first; a lookup or connect that fails is retried every half second while
// the streamer's ready time-out runs.
class UdpTalkbackConnection : public TalkbackConnection {
    Q_OBJECT
public:
    explicit UdpTalkbackConnection(QObject* parent = nullptr);
    ~UdpTalkbackConnection() override;

    void start(const QString& host, quint16 port, Handlers handlers) override;
    std::optional<QString> send(const QByteArray& datagram) override;
    void cancel() override;

    // The address the socket is connected to; null until ready.
    QHostAddress peer() const { return m_peer; }

private:
    void attempt();
    void connectTo(const QHostAddress& address);
    void wait(const QString& reason);
    void closeSocket();

    QString m_host;
    quint16 m_port = 0;
    Handlers m_handlers;
    QTimer m_retry;
    QHostAddress m_peer;
    int m_socket = -1;
    int m_lookupId = -1;
    bool m_cancelled = false;
};
