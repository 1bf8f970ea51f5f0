#include "Services/Settings/LaunchAtLoginHelper.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcLoginItem, "nevrel.loginitem")
}

bool LaunchAtLoginHelper::setEnabled(bool enabled, LoginItemService& service)
{
    QString error;
    bool ok = false;
    if (enabled) {
        // Only a fully enabled item is left alone; one awaiting approval is
        // registered again.
        if (service.status() == LoginItemStatus::enabled) {
            return true;
        }
        ok = service.registerItem(error);
    } else {
        ok = service.unregisterItem(error);
    }
    if (!ok) {
        qCWarning(lcLoginItem).noquote() << QStringLiteral("Launch at login error: ") + error;
    }
    return ok;
}

bool LaunchAtLoginHelper::synchronize(bool desired, LoginItemService& service)
{
    const bool registered = isRegistered(service.status());
    if (!desired) {
        if (registered) {
            setEnabled(false, service);
        }
        return false;
    }
    if (registered) {
        return true;
    }
    // Trust the desktop's answer afterwards, not the call's own result.
    setEnabled(true, service);
    return isRegistered(service.status());
}
