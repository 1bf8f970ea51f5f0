#include "Platform/NotificationServerDndSource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

NotificationServerDndSource::NotificationServerDndSource(QDBusConnection bus, QObject* parent)
    : DoNotDisturbSource(parent)
    , m_bus(std::move(bus))
{
    // Giving the service name makes the bus deliver only signals sent by the
    // name's current owner.
    m_bus.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                  this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty()) {
                    ++m_generation;
                    set(std::nullopt);
                } else {
                    refresh();
                }
            });
    refresh();
}

void NotificationServerDndSource::refresh()
{
    if (!m_bus.isConnected()) {
        set(std::nullopt);
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << property;
    const quint64 generation = ++m_generation;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 5000), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, generation] {
        call->deleteLater();
        if (generation != m_generation) {
            return; // a newer question or a change signal came since
        }
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            set(std::nullopt);
            return;
        }
        const QVariant value = reply.value().variant();
        set(value.typeId() == QMetaType::Bool ? std::optional<bool>(value.toBool()) : std::nullopt);
    });
}

void NotificationServerDndSource::propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                    const QStringList& invalidated)
{
    if (interfaceName != interface) {
        return;
    }
    const auto it = changed.constFind(property);
    if (it != changed.constEnd() && it->typeId() == QMetaType::Bool) {
        ++m_generation;
        set(it->toBool());
    } else if (invalidated.contains(property)) {
        refresh();
    }
}

void NotificationServerDndSource::set(std::optional<bool> inhibited)
{
    if (m_inhibited != inhibited) {
        m_inhibited = inhibited;
        emit changed();
    }
}
