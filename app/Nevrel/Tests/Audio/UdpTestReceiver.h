#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A UDP socket on a loopback address that records every datagram with its
// arrival time (seconds on the monotonic clock) on a thread of its own.
class UdpTestReceiver {
public:
    struct Datagram {
        QByteArray bytes;
        double arrival;
    };

    // "127.0.0.1" or "::1"; port 0 picks a free one.
    explicit UdpTestReceiver(const QString& address = QStringLiteral("127.0.0.1"));
    ~UdpTestReceiver();

    quint16 port() const { return m_port; }
    std::vector<Datagram> datagrams() const;
    size_t count() const;

    // A port that was free a moment ago and has nothing bound to it now.
    static quint16 closedPort();

private:
    void run();

    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_ending{false};
    mutable std::mutex m_mutex; // guards m_datagrams
    std::vector<Datagram> m_datagrams;
    std::thread m_thread;
};
