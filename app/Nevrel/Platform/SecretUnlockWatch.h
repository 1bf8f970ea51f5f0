#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <mutex>

class QObject;
class SecretJobThread;
class SecretUnlockedHandler;
class SecretUnlockPrompt;

// Follows keyrings being unlocked anywhere on the desktop (the Secret
// Service's CollectionChanged). After a call found a locked item, or while
// the person's no or an open prompt stands, the next collection to be
// unlocked tells the unlocked handler, lets the prompt ask again and ends
// an open prompt for that collection (SecretUnlockPrompt).
//
// The signal arrives on the backend's own bus connection (`bus`), at a
// receiver of this file on the job thread (SecretUnlockWatchReceiver).
//
// Threads: expectUnlock from any thread; the rest runs on the job thread.
// Held by a shared pointer: the receiver keeps it until it is gone from
// the job thread.
class SecretUnlockWatch {
public:
    SecretUnlockWatch(QString bus, std::shared_ptr<SecretUnlockPrompt> prompt,
                      std::shared_ptr<SecretUnlockedHandler> handler);
    SecretUnlockWatch(const SecretUnlockWatch&) = delete;
    SecretUnlockWatch& operator=(const SecretUnlockWatch&) = delete;

    // Makes the receiver on the job thread (deleted there, with the thread's
    // context when the thread ends first); stop deletes it after the owner
    // is done.
    static std::shared_ptr<SecretUnlockWatch> start(SecretJobThread& jobs, QString bus,
                                                    std::shared_ptr<SecretUnlockPrompt> prompt,
                                                    std::shared_ptr<SecretUnlockedHandler> handler);
    void stop();

    // A call found a locked item: the next unlock is told.
    void expectUnlock();

private:
    friend class SecretUnlockWatchReceiver;

    // On the job thread: the collection at this path changed.
    void collectionChanged(const QString& collection);

    const QString m_bus;
    const std::shared_ptr<SecretUnlockPrompt> m_prompt;
    const std::shared_ptr<SecretUnlockedHandler> m_handler;
    // Lives on the job thread; set once by start.
    QPointer<QObject> m_receiver;

    std::mutex m_lock; // guards m_waitingForUnlock
    bool m_waitingForUnlock = false;
};
