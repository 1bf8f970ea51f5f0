#include "Platform/LibsecretConnection.h"

#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBus.h"

#include <QLibrary>
#include <QString>

#include <mutex>
#include <utility>

namespace LibsecretConnection {

namespace {

struct ConnectedInstance {
    std::mutex lock; // guards name and called
    // Empty until a call found the service running (a first call may start
    // it through the bus).
    QString name;
    bool called = false;
};

ConnectedInstance& connectedInstance()
{
    static ConnectedInstance instance;
    return instance;
}

void dropLibsecretConnection()
{
    using Disconnect = void (*)();
    static const auto disconnect =
        reinterpret_cast<Disconnect>(QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    if (disconnect != nullptr) {
        disconnect();
    }
}

} // namespace

bool followRestart(SecretJobThread& jobs)
{
    const QString current = SecretServiceBus::instance();
    ConnectedInstance& connected = connectedInstance();
    const std::lock_guard guard(connected.lock);
    const bool connectedBefore = std::exchange(connected.called, true);
    if (current.isEmpty() || connected.name == current) {
        return false;
    }
    const QString previous = std::exchange(connected.name, current);
    if (!connectedBefore) {
        // No call has been made yet; the first one connects to this instance.
        return false;
    }
    // Queued ahead of the next job on the one thread every job runs on.
    QMetaObject::invokeMethod(
        &jobs.context(), [] { dropLibsecretConnection(); }, Qt::QueuedConnection);
    if (!previous.isEmpty()) {
        qCInfo(lcSecretService).noquote()
            << QStringLiteral("Secret Service: the service was restarted \u2013 connecting to it again");
    }
    return true;
}

} // namespace LibsecretConnection
