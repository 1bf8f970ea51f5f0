#pragma once

#include "Platform/DoNotDisturbSource.h"

#include <QDBusConnection>
#include <QVariantMap>

class QDBusServiceWatcher;

// The notification server's "Inhibited" property on the session bus: true
// while the desktop holds notifications back. Followed through the server's
// property-change signal (only from the name's owner) and read again when
// the server comes or goes.
class NotificationServerDndSource : public DoNotDisturbSource {
    Q_OBJECT
public:
    inline static const QString service = QStringLiteral("org.freedesktop.Notifications");
    inline static const QString path = QStringLiteral("/org/freedesktop/Notifications");
    inline static const QString interface = QStringLiteral("org.freedesktop.Notifications");
    inline static const QString property = QStringLiteral("Inhibited");

    explicit NotificationServerDndSource(QDBusConnection bus, QObject* parent = nullptr);

    std::optional<bool> isOn() const override { return m_inhibited; }

    // Asks the server for the property again.
    void refresh();

private slots:
    void propertiesChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList& invalidated);

private:
    void set(std::optional<bool> inhibited);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::optional<bool> m_inhibited;
    quint64 m_generation = 0;
};
