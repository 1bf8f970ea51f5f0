#pragma once

// What the Secret Service (org.freedesktop.secrets) answers on the session
// bus, asked directly where qtkeychain cannot: whether one runs or can be
// started, which instance answers, which items match, whether a collection
// is locked. Nothing is kept between calls.
//
// Every call blocks the calling thread for at most callTimeout, on the
// process's shared session bus connection unless a connection is given;
// any thread may call.
#include "Platform/SecretBackend.h"

#include <QDBusObjectPath>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QDBusConnection;

// Log lines of the Secret Service backend and its parts.
Q_DECLARE_LOGGING_CATEGORY(lcSecretService)

namespace SecretServiceBus {

// How long one call may take, including an unlock prompt the desktop may
// show; after that it counts as unavailable.
inline constexpr std::chrono::seconds callTimeout{60};
int callTimeoutMs();

const QString& busName();
const QString& servicePath();
const QString& serviceInterface();
const QString& promptInterface();

using Attributes = QMap<QString, QString>;

struct Search {
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
};

// The Secret Service is on the session bus (qtkeychain may be using another
// store, such as KWallet, when it is not).
bool running();
// No Secret Service is on the session bus, and the bus has none to start
// when asked for one (or there is no session bus at all).
bool missing();
// The unique bus name of the Secret Service answering now; empty when none
// owns the name.
QString instance();

std::optional<Search> searchItems(const Attributes& attributes);
std::optional<Attributes> itemAttributes(const QDBusObjectPath& item);
// Whether a collection is locked; nothing when it cannot be told.
std::optional<bool> collectionLocked(const QDBusConnection& bus, const QString& collection);
// The collections a call for (service, account) must unlock first, each
// once: those of its locked items and, `writing`, the locked collection new
// items go to. Empty when none is locked, or when it cannot be told (the
// call then goes on and answers for itself).
QStringList collectionsToUnlock(const QString& service, const QString& account, bool writing);

// What the Secret Service holds for (service, account) after qtkeychain
// found nothing, or after it removed the item: itemNotFound only when no
// item, locked or not, is left.
SecretStatus confirmAbsent(const QString& service, const QString& account);
// The account names of every item of the service, as SecretBackend::accounts.
SecretAccounts accounts(const QString& service);

} // namespace SecretServiceBus
