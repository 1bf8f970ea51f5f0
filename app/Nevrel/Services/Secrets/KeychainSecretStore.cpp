#include "Services/Secrets/KeychainSecretStore.h"

#include "Services/Secrets/KeychainStore.h"

#include <QLoggingCategory>
#include <QMetaObject>

namespace {
Q_LOGGING_CATEGORY(lcKeychain, "nevrel.keychain")
}

KeychainSecretStore::KeychainSecretStore(QObject* parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("keychain"));
    m_worker = new QObject();
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

KeychainSecretStore::~KeychainSecretStore()
{
    shutDown();
}

void KeychainSecretStore::load()
{
    if (m_state != State::notLoaded || !m_thread.isRunning()) {
        return;
    }
    m_state = State::loading;
    // The store joins the keychain thread before it goes, so `this` is
    // alive whenever the worker posts to it; an answer still queued then is
    // dropped with the store.
    QMetaObject::invokeMethod(m_worker, [this] {
        const std::optional<SecretVault> vault = KeychainStore::vault();
        QMetaObject::invokeMethod(
            this, [this, vault] { finishLoad(vault); }, Qt::QueuedConnection);
    });
}

void KeychainSecretStore::finishLoad(const std::optional<SecretVault>& vault)
{
    m_vault = vault;
    m_state = vault ? State::ready : State::unreadable;
    if (!vault) {
        qCWarning(lcKeychain).noquote() << QStringLiteral(
            "Keychain locked or not available \u2013 secrets stay unavailable and untouched "
            "until the next start");
    }
    emit loaded(m_state);
}

SecretPresence KeychainSecretStore::presence(const QString& service, const QString& account)
{
    if (m_state != State::ready || !m_vault) {
        return SecretPresence::unreadable;
    }
    return m_vault->value(service, account) ? SecretPresence::found : SecretPresence::notFound;
}

void KeychainSecretStore::retryUnreadable()
{
    // An unreadable keychain (locked at autostart, no service yet) is asked
    // again; the answer arrives through `loaded`.
    if (m_state != State::unreadable) {
        return;
    }
    QMetaObject::invokeMethod(m_worker, [] { KeychainStore::retryUnreadable(); });
    m_state = State::notLoaded;
    load();
}

void KeychainSecretStore::shutDown()
{
    if (!m_thread.isRunning()) {
        return;
    }
    // Queued behind the pending writes.
    QMetaObject::invokeMethod(m_worker, [] { QThread::currentThread()->quit(); });
    m_thread.wait();
}

std::optional<QString> KeychainSecretStore::string(const QString& service, const QString& account)
{
    return m_vault ? m_vault->value(service, account) : std::nullopt;
}

bool KeychainSecretStore::set(const QString& value, const QString& service, const QString& account)
{
    if (!m_vault || !m_thread.isRunning()) {
        return false;
    }
    if (m_vault->value(service, account) == value) {
        return true;
    }
    m_vault->set(value, service, account);
    queueWrite();
    return true;
}

void KeychainSecretStore::remove(const QString& service, const QString& account)
{
    if (!m_vault || !m_thread.isRunning() || !m_vault->value(service, account)) {
        return;
    }
    m_vault->remove(service, account);
    queueWrite();
}

QStringList KeychainSecretStore::accounts(const QString& service)
{
    return m_vault ? m_vault->accounts(service) : QStringList();
}

void KeychainSecretStore::queueWrite()
{
    const quint64 generation = ++m_latestWrite;
    QMetaObject::invokeMethod(m_worker, [this, vault = *m_vault, generation] {
        // A newer write carries this one's changes too.
        if (generation != m_latestWrite.load()) {
            return;
        }
        if (KeychainStore::replace(vault)) {
            return;
        }
        qCWarning(lcKeychain).noquote() << QStringLiteral(
            "Keychain: secrets not stored \u2013 kept in memory, written again with the next change");
        QMetaObject::invokeMethod(
            this, [this] { emit writeFailed(); }, Qt::QueuedConnection);
    });
}
