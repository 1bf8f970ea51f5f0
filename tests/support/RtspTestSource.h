#pragma once

#include <QByteArrayList>
#include <QProcess>
#include <QString>

#include <memory>

// Starts the loopback RTSP server of the video tests (nevrel-rtsp-source)
// and ends it again. See tests/support/rtsp-source/main.cpp for its mounts.
class RtspTestSource {
public:
    struct Options {
        QString clip; // Matroska file with H.264 served at /clip
        QString tlsCertificate; // PEM with certificate and key: serve RTSPS
    };

    RtspTestSource();
    ~RtspTestSource();
    RtspTestSource(const RtspTestSource&) = delete;
    RtspTestSource& operator=(const RtspTestSource&) = delete;

    // Where the next start listens (an address behind a tunnel's peer);
    // 127.0.0.1 unless set.
    void setAddress(const QString& address) { m_address = address; }

    // False when the server program was not built.
    static bool isAvailable();

    // Starts the server and waits until it listens; false with a reason in
    // `error` when it did not come up.
    bool start(const Options& options = {}, QString* error = nullptr);
    void stop();

    quint16 port() const { return m_port; }
    // "rtsp://127.0.0.1:<port><path>" (rtsps with a certificate; the
    // address listened on in place of 127.0.0.1).
    QString url(const QString& path) const;
    // Clients that have connected so far.
    int clientCount();
    // Clients connected now: those whose connection is not gone yet.
    int openClientCount();
    // Holds back the pictures of the live mounts (every client's), with the
    // connections left open, or lets them flow again; false when the server
    // did not confirm it.
    bool pauseFeed();
    bool resumeFeed();

private:
    void readOutput();
    bool command(const QByteArray& line, const QByteArray& answer);

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    quint16 m_port = 0;
    int m_clients = 0;
    int m_closedClients = 0;
    QByteArrayList m_answers;
    bool m_tls = false;
    QString m_address = QStringLiteral("127.0.0.1");
};
