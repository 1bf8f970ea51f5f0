#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <mutex>

class QObject;
class SecretJobThread;
class SecretUnlockedHandler;

// Watches the session bus for a Secret Service to come up (started by the
// person, or restarted) after a call could not reach one, and tells the
// unlocked handler then: secrets that could not be read or written may be
// now.
//
// The bus is watched on the backend's own connection (`bus`), by a receiver
// of this file on the job thread (SecretServiceWatchReceiver).
//
// Threads: expectService from any thread; the rest runs on the job thread.
// Held by a shared pointer: the receiver keeps it until it is gone from
// the job thread.
class SecretServiceWatch {
public:
    explicit SecretServiceWatch(std::shared_ptr<SecretUnlockedHandler> handler);
    SecretServiceWatch(const SecretServiceWatch&) = delete;
    SecretServiceWatch& operator=(const SecretServiceWatch&) = delete;

    // Makes the receiver on the job thread (deleted there, with the thread's
    // context when the thread ends first); stop deletes it after the owner
    // is done.
    static std::shared_ptr<SecretServiceWatch> start(SecretJobThread& jobs, const QString& bus,
                                                     std::shared_ptr<SecretUnlockedHandler> handler);
    void stop();

    // A call did not reach the Secret Service: the next one to come up on
    // the bus is told.
    void expectService();

private:
    friend class SecretServiceWatchReceiver;

    // On the job thread: a Secret Service came up on the bus.
    void serviceRegistered();

    const std::shared_ptr<SecretUnlockedHandler> m_handler;
    // Lives on the job thread; set once by start.
    QPointer<QObject> m_receiver;

    std::mutex m_lock; // guards m_waitingForService
    bool m_waitingForService = false;
};
