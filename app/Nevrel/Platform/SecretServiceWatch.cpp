#include "Platform/SecretServiceWatch.h"

#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBus.h"
#include "Platform/SecretUnlockedHandler.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

#include <utility>

// Lives on the job thread, where the bus's signals about its names come.
class SecretServiceWatchReceiver : public QObject {
public:
    SecretServiceWatchReceiver(std::shared_ptr<SecretServiceWatch> watch, const QString& bus, QObject* parent)
        : QObject(parent)
        , m_watch(std::move(watch))
    {
        auto* appearing = new QDBusServiceWatcher(SecretServiceBus::busName(), QDBusConnection(bus),
                                                  QDBusServiceWatcher::WatchForRegistration, this);
        connect(appearing, &QDBusServiceWatcher::serviceRegistered, this, [this] { m_watch->serviceRegistered(); });
    }

private:
    const std::shared_ptr<SecretServiceWatch> m_watch;
};

SecretServiceWatch::SecretServiceWatch(std::shared_ptr<SecretUnlockedHandler> handler)
    : m_handler(std::move(handler))
{
}

std::shared_ptr<SecretServiceWatch> SecretServiceWatch::start(SecretJobThread& jobs, const QString& bus,
                                                              std::shared_ptr<SecretUnlockedHandler> handler)
{
    auto watch = std::make_shared<SecretServiceWatch>(std::move(handler));
    QMetaObject::invokeMethod(
        &jobs.context(),
        [&jobs, &bus, watch] { watch->m_receiver = new SecretServiceWatchReceiver(watch, bus, &jobs.context()); },
        Qt::BlockingQueuedConnection);
    return watch;
}

void SecretServiceWatch::stop()
{
    if (m_receiver) {
        m_receiver->deleteLater();
    }
}

void SecretServiceWatch::expectService()
{
    const std::lock_guard guard(m_lock);
    m_waitingForService = true;
}

void SecretServiceWatch::serviceRegistered()
{
    {
        const std::lock_guard guard(m_lock);
        if (!std::exchange(m_waitingForService, false)) {
            return;
        }
    }
    qCInfo(lcSecretService).noquote() << "Secret Service: a keyring service came up on the session bus";
    m_handler->tell();
}
