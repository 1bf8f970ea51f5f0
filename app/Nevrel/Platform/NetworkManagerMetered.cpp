#include "Platform/NetworkManagerMetered.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

std::optional<bool> NetworkManagerMetered::read(const QDBusConnection& bus, int timeoutMs)
{
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QLatin1String(interface) << QStringLiteral("Metered");
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    bool ok = false;
    const uint metered = value.toUInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return isMetered(metered);
}

bool NetworkManagerMetered::isMetered(uint value)
{
    return value == uint(Value::yes) || value == uint(Value::guessYes);
}
