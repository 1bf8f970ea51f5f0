#include "Services/Shell/StatusSummary.h"

#include <QStringList>

QString StatusSummary::relayLabel(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::disconnected:
        return QStringLiteral("Getrennt");
    case ConnectionStatus::connecting:
        return QStringLiteral("Verbinde…");
    case ConnectionStatus::connected:
        return QStringLiteral("Verbunden");
    case ConnectionStatus::outdated:
        return QStringLiteral("Veraltete App-Version");
    }
    return {};
}

QString StatusSummary::protectStatusLabel() const
{
    QString label;
    switch (protect) {
    case ConnectionStatus::connecting:
        label = QStringLiteral("Protect: verbinde …");
        break;
    case ConnectionStatus::connected:
        label = QStringLiteral("Protect: verbunden");
        break;
    case ConnectionStatus::disconnected:
    case ConnectionStatus::outdated:
        label = QStringLiteral("Protect: getrennt");
        break;
    }
    if (viaTunnel) {
        label += QStringLiteral(" · unterwegs");
    }
    return label;
}

QString StatusSummary::statusLine() const
{
    QStringList parts;
    if (protectConfigured) {
        parts.append(protectStatusLabel());
    } else if (keyringLocked) {
        parts.append(keyringServiceMissing ? QStringLiteral("Protect: kein Schlüsselbund-Dienst")
                                           : QStringLiteral("Protect: Schlüsselbund gesperrt"));
    }
    if (relayRunning) {
        parts.append(QStringLiteral("Status: ") + relayLabel(relay));
    }
    return parts.isEmpty() ? QStringLiteral("Nicht eingerichtet") : parts.join(QStringLiteral(" · "));
}

ConnectionStatus StatusSummary::iconStatus() const
{
    QList<ConnectionStatus> inUse;
    if (protectConfigured) {
        inUse.append(protect);
    } else if (keyringLocked) {
        inUse.append(ConnectionStatus::disconnected);
    }
    if (relayRunning) {
        inUse.append(relay);
    }
    for (ConnectionStatus status : inUse) {
        if (status == ConnectionStatus::disconnected || status == ConnectionStatus::outdated) {
            return status;
        }
    }
    if (inUse.contains(ConnectionStatus::connecting)) {
        return ConnectionStatus::connecting;
    }
    return inUse.isEmpty() ? ConnectionStatus::disconnected : ConnectionStatus::connected;
}
