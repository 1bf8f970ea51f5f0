#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The datagram path of one talkback stream. Lives on the streamer's thread;
// every handler runs there.
class TalkbackConnection : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // Datagrams may be sent from now on.
        std::function<void()> ready;
        // Not ready yet, trying again; the text says why.
        std::function<void(const QString&)> waiting;
        // Cannot become ready; the text says why.
        std::function<void(const QString&)> failed;
    };

    using QObject::QObject;

    // Begins connecting to the host (brackets already removed) and port.
    virtual void start(const QString& host, quint16 port, Handlers handlers) = 0;
    // Sends one datagram; after ready only. The error's description when
    // it could not be sent.
    virtual std::optional<QString> send(const QByteArray& datagram) = 0;
    // Closes the path; no handler runs afterwards.
    virtual void cancel() = 0;
};
