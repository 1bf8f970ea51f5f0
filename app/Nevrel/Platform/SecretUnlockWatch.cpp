/*
 * Turns the Secret Service's CollectionChanged signal into a call of the prompt and then of the
 * handler, but only while an unlock is awaited. start makes the watch on the caller's thread and
 * its receiver on the job thread; the receiver passes the path in each signal on to
 * collectionChanged. That method asks the service whether the collection is really open before it
 * tells anyone. The flag set by expectUnlock is the only state shared between threads here, and
 * m_lock guards it.
 */
#include "Platform/SecretUnlockWatch.h"

#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBus.h"
#include "Platform/SecretUnlockPrompt.h"
#include "Platform/SecretUnlockedHandler.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

#include <utility>

// Lives on the job thread: the Secret Service's signal comes there, which
// only an object with an event loop receives.
class SecretUnlockWatchReceiver : public QObject {
    Q_OBJECT

public:
    SecretUnlockWatchReceiver(std::shared_ptr<SecretUnlockWatch> watch, QObject* parent)
        : QObject(parent)
        , m_watch(std::move(watch))
    {
        // The slot's argument type is found by its name; a process that has
        // not used it yet has not registered that name.
        qRegisterMetaType<QDBusObjectPath>();
        if (!QDBusConnection(m_watch->m_bus)
                 .connect(SecretServiceBus::busName(), SecretServiceBus::servicePath(),
                          SecretServiceBus::serviceInterface(), QStringLiteral("CollectionChanged"), this,
                          SLOT(collectionChanged(QDBusObjectPath)))) {
            qCWarning(lcSecretService).noquote() << "Secret Service: keyrings unlocked elsewhere cannot be followed";
        }
    }

private slots:
    void collectionChanged(const QDBusObjectPath& collection) { m_watch->collectionChanged(collection.path()); }

private:
    const std::shared_ptr<SecretUnlockWatch> m_watch;
};

SecretUnlockWatch::SecretUnlockWatch(QString bus, std::shared_ptr<SecretUnlockPrompt> prompt,
                                     std::shared_ptr<SecretUnlockedHandler> handler)
    : m_bus(std::move(bus))
    , m_prompt(std::move(prompt))
    , m_handler(std::move(handler))
{
}

std::shared_ptr<SecretUnlockWatch> SecretUnlockWatch::start(SecretJobThread& jobs, QString bus,
                                                            std::shared_ptr<SecretUnlockPrompt> prompt,
                                                            std::shared_ptr<SecretUnlockedHandler> handler)
{
    auto watch = std::make_shared<SecretUnlockWatch>(std::move(bus), std::move(prompt), std::move(handler));
    // Blocks until the job thread has made the receiver, so m_receiver is set when start returns
    // and the captured reference to jobs outlives the lambda. Calling start on the job thread
    // itself would deadlock.
    QMetaObject::invokeMethod(
        &jobs.context(), [&jobs, watch] { watch->m_receiver = new SecretUnlockWatchReceiver(watch, &jobs.context()); },
        Qt::BlockingQueuedConnection);
    return watch;
}

void SecretUnlockWatch::stop()
{
    // The pointer is null when the thread's context has already deleted the receiver. Otherwise
    // deleteLater leaves the deletion to the job thread, and with it goes the receiver's share of
    // the watch.
    if (m_receiver) {
        m_receiver->deleteLater();
    }
}

void SecretUnlockWatch::expectUnlock()
{
    const std::lock_guard guard(m_lock);
    m_waitingForUnlock = true;
}

void SecretUnlockWatch::collectionChanged(const QString& collection)
{
    bool waiting = false;
    {
        const std::lock_guard guard(m_lock);
        waiting = m_waitingForUnlock;
    }
    if (!waiting && !m_prompt->waitsForAnUnlock()) {
        return;
    }
    // A failed query counts as locked: the flag then stays set, and the next signal tries again.
    if (SecretServiceBus::collectionLocked(QDBusConnection(m_bus), collection).value_or(true)) {
        return;
    }
    {
        // Cleared before the handler runs, so an expectUnlock that comes during the call is kept
        // for the next unlock.
        const std::lock_guard guard(m_lock);
        m_waitingForUnlock = false;
    }
    // The prompt comes first, so that work the handler sets off already finds the earlier refusal
    // lifted.
    m_prompt->unlockedElsewhere(collection);
    m_handler->tell();
}

#include "SecretUnlockWatch.moc"
