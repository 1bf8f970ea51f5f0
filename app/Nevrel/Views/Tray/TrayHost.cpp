#include "Views/Tray/TrayHost.h"

#include "Platform/SystemTrayWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QSystemTrayIcon>
#include <QVariant>

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

bool TrayHost::isAvailable(const SystemTrayWatch* watch)
{
    // Qt's own answer about the XEmbed tray may lag behind the tray's going:
    // it remembers the tray's window until it has read of its end.
    if (watch != nullptr && watch->isAvailable()) {
        return watch->trayPresent() || hasStatusNotifierHost();
    }
    return QSystemTrayIcon::isSystemTrayAvailable() || hasStatusNotifierHost();
}

bool TrayHost::hasStatusNotifierHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(watcherService)) {
        return false;
    }
    QDBusInterface watcher(watcherService, watcherPath, watcherService, bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}
