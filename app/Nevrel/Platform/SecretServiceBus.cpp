#include "Platform/SecretServiceBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>

#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcSecretService, "nevrel.secretservice")

namespace SecretServiceBus {

namespace {

const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The collection new items go to (the "default" alias), when it is locked:
// a write would have to unlock it.
std::optional<QDBusObjectPath> lockedDefaultCollection()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName(), servicePath(), serviceInterface(), QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const QDBusObjectPath collection = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0));
    if (collection.path().isEmpty() || collection.path() == QStringLiteral("/")) {
        return std::nullopt;
    }
    return collectionLocked(QDBusConnection::sessionBus(), collection.path()).value_or(false)
               ? std::optional(collection)
               : std::nullopt;
}

// The collection an item of the Secret Service lies in; a collection is its
// own.
QString collectionOf(const QDBusObjectPath& object)
{
    static const QString collections = QStringLiteral("/org/freedesktop/secrets/collection/");
    const QString& path = object.path();
    if (!path.startsWith(collections)) {
        return path;
    }
    const qsizetype end = path.indexOf(QLatin1Char('/'), collections.size());
    return end < 0 ? path : path.left(end);
}

} // namespace

int callTimeoutMs()
{
    return static_cast<int>(std::chrono::milliseconds(callTimeout).count());
}

const QString& busName()
{
    static const QString name = QStringLiteral("org.freedesktop.secrets");
    return name;
}

const QString& servicePath()
{
    static const QString path = QStringLiteral("/org/freedesktop/secrets");
    return path;
}

const QString& serviceInterface()
{
    static const QString name = QStringLiteral("org.freedesktop.Secret.Service");
    return name;
}

const QString& promptInterface()
{
    static const QString name = QStringLiteral("org.freedesktop.Secret.Prompt");
    return name;
}

bool running()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr && bus.interface()->isServiceRegistered(busName()).value();
}

bool missing()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return true;
    }
    if (bus.interface()->isServiceRegistered(busName()).value()) {
        return false;
    }
    const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
    return startable.isValid() && !startable.value().contains(busName());
}

QString instance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return {};
    }
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(busName());
    return owner.isValid() ? owner.value() : QString();
}

std::optional<Search> searchItems(const Attributes& attributes)
{
    static std::once_flag registered;
    std::call_once(registered, [] { qDBusRegisterMetaType<Attributes>(); });

    QDBusMessage call =
        QDBusMessage::createMethodCall(busName(), servicePath(), serviceInterface(), QStringLiteral("SearchItems"));
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return std::nullopt;
    }
    return Search{qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)),
                  qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1))};
}

std::optional<Attributes> itemAttributes(const QDBusObjectPath& item)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName(), item.path(), propertiesInterface, QStringLiteral("Get"));
    call << itemInterface << QStringLiteral("Attributes");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
    if (!value.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    return qdbus_cast<Attributes>(value.value<QDBusArgument>());
}

std::optional<bool> collectionLocked(const QDBusConnection& bus, const QString& collection)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName(), collection, propertiesInterface, QStringLiteral("Get"));
    call << collectionInterface << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toBool();
}

QStringList collectionsToUnlock(const QString& service, const QString& account, bool writing)
{
    if (!running()) {
        return {};
    }
    const auto search = searchItems({{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    if (!search) {
        return {};
    }
    // Each once: the keyring asks once for each object it is given, also
    // for two items of one collection.
    QStringList collections;
    for (const QDBusObjectPath& item : std::as_const(search->locked)) {
        collections.append(collectionOf(item));
    }
    if (writing) {
        // libsecret would unlock it with a prompt of its own.
        if (const auto collection = lockedDefaultCollection()) {
            collections.append(collection->path());
        }
    }
    collections.removeDuplicates();
    return collections;
}

SecretStatus confirmAbsent(const QString& service, const QString& account)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        return SecretStatus::unavailable;
    }
    if (!running()) {
        return SecretStatus::itemNotFound;
    }
    const auto search = searchItems({{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    if (!search) {
        return SecretStatus::unavailable;
    }
    if (!search->locked.isEmpty()) {
        return SecretStatus::locked;
    }
    return search->unlocked.isEmpty() ? SecretStatus::itemNotFound : SecretStatus::failed;
}

SecretAccounts accounts(const QString& service)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        return {SecretStatus::unavailable, {}};
    }
    if (!running()) {
        return {SecretStatus::success, {}};
    }
    const auto search = searchItems({{QStringLiteral("server"), service}});
    if (!search) {
        return {SecretStatus::unavailable, {}};
    }
    if (!search->locked.isEmpty()) {
        return {SecretStatus::locked, {}};
    }
    SecretAccounts listed{SecretStatus::success, {}};
    for (const QDBusObjectPath& item : search->unlocked) {
        const auto attributes = itemAttributes(item);
        if (!attributes) {
            return {SecretStatus::unavailable, {}};
        }
        const QString account = attributes->value(QStringLiteral("user"));
        // One account may have a text and a binary item; list it once.
        if (attributes->contains(QStringLiteral("user")) && !listed.accounts.contains(account)) {
            listed.accounts.append(account);
        }
    }
    return listed;
}

} // namespace SecretServiceBus
