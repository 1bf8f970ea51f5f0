#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainLog.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSet>

#include <algorithm>

KeychainSecretStore::KeychainSecretStore(std::shared_ptr<SecretBackend> backend, QObject* parent)
    : QObject(parent)
    , m_keychain(std::move(backend))
{
    m_thread.start();
    // Told on the backend's thread; the store is alive while it is told
    // (shutDown stops it first).
    m_keychain.backend().setUnlockedHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { keyringUnlocked(); }, Qt::QueuedConnection);
    });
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
    QMetaObject::invokeMethod(&m_thread.context(), [this] {
        const std::optional<SecretVault> vault = m_keychain.vault();
        const bool serviceMissing = !vault && m_keychain.backend().serviceMissing();
        QMetaObject::invokeMethod(
            this, [this, vault, serviceMissing] { finishLoad(vault, serviceMissing); }, Qt::QueuedConnection);
    });
}

void KeychainSecretStore::finishLoad(const std::optional<SecretVault>& vault, bool serviceMissing)
{
    m_vault = vault;
    m_written = vault;
    m_state = vault ? State::ready : State::unreadable;
    m_serviceMissing = serviceMissing;
    if (serviceMissing) {
        qCWarning(lcKeychain).noquote() << QStringLiteral(
            "Keychain: no keyring service runs on the session bus – secrets stay unavailable until one is "
            "started");
    } else if (!vault) {
        qCWarning(lcKeychain).noquote() << QStringLiteral(
            "Keychain locked or not available \u2013 secrets stay unavailable and untouched "
            "until the keyring is unlocked");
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
    QMetaObject::invokeMethod(&m_thread.context(), [this] { m_keychain.retryUnreadable(); });
    m_state = State::notLoaded;
    load();
}

void KeychainSecretStore::keyringUnlocked()
{
    if (!m_thread.isRunning()) {
        return;
    }
    // Read again what a locked keyring kept from the store, and write what
    // it refused; the keyring does not ask the person for that. After a
    // rewrite found no keyring service, the one that came up is asked even
    // with nothing left to write: its answer says whether it takes them.
    if (m_state == State::unreadable) {
        retryUnreadable();
    } else if (m_state == State::ready && m_vault && (m_vault != m_written || m_serviceMissing)) {
        queueWrite();
    }
}

void KeychainSecretStore::requestUnlock()
{
    if (!m_thread.isRunning()) {
        return;
    }
    m_keychain.backend().allowPromptAgain();
    keyringUnlocked();
}

void KeychainSecretStore::shutDown()
{
    if (!m_thread.isRunning()) {
        return;
    }
    m_keychain.backend().setUnlockedHandler({});
    // The windows are gone: nobody answers an unlock prompt any more. The
    // one on screen goes, and no other comes; an open keyring still takes
    // the last writes.
    m_keychain.backend().stopPrompting();
    if (m_state == State::loading || m_state == State::unreadable) {
        // The read may wait for an unlock prompt nobody answers, or have
        // left one open; it goes. Nothing is loaded, so nothing can be
        // written or lost: it is not waited for.
        m_keychain.backend().abandon();
    }
    drainWrites();
    // A change whose rewrite failed is still in the copy: one more try.
    if (m_vault && m_vault != m_written) {
        bool written = false;
        QMetaObject::invokeMethod(
            &m_thread.context(), [this, &written, vault = *m_vault] { written = m_keychain.replace(vault); },
            Qt::BlockingQueuedConnection);
        if (!written) {
            qCWarning(lcKeychain).noquote() << QStringLiteral(
                "Keychain: secrets not stored before quitting \u2013 changes since the last successful write are "
                "lost");
        }
    }
    m_thread.endAfterQueued();
}

void KeychainSecretStore::drainWrites()
{
    // An answer may queue one more rewrite (a refused secret taken back
    // while a later rewrite still carried it); wait until none is new.
    quint64 seen = 0;
    do {
        seen = m_latestWrite.load();
        QMetaObject::invokeMethod(
            &m_thread.context(), [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    } while (m_latestWrite.load() != seen);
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

void KeychainSecretStore::store(const QString& value, const QString& service, const QString& account, QObject* context,
                                StoreDone done)
{
    if (!m_vault || !m_thread.isRunning()) {
        answerLater(context, std::move(done), false);
        return;
    }
    std::optional<QString> previous = m_vault->value(service, account);
    const std::optional<QString> written = m_written ? m_written->value(service, account) : std::nullopt;
    if (previous == value && written == value) {
        answerLater(context, std::move(done), true);
        return;
    }
    if (previous == value) {
        // Still unwritten: a refusal leaves what the keychain holds.
        previous = written;
    }
    m_vault->set(value, service, account);
    queueWrite();
    m_pendingStores.push_back(
        PendingStore{m_latestWrite.load(), service, account, value, previous, context, std::move(done)});
}

void KeychainSecretStore::remove(const QString& service, const QString& account)
{
    if (!m_vault || !m_thread.isRunning() || !m_vault->value(service, account)) {
        return;
    }
    m_vault->remove(service, account);
    queueWrite();
}

SecretStore::WriteState KeychainSecretStore::writeState(const QString& service, const QString& account)
{
    if (!m_vault) {
        return WriteState::refused;
    }
    const std::optional<QString> written = m_written ? m_written->value(service, account) : std::nullopt;
    if (m_vault->value(service, account) == written) {
        return WriteState::stored;
    }
    // Every change queues a rewrite of the whole copy, so the newest one
    // carries the secret as it is now.
    return m_answeredWrite == m_latestWrite.load() ? WriteState::refused : WriteState::pending;
}

QList<std::pair<QString, QString>> KeychainSecretStore::unwrittenSecrets() const
{
    QList<std::pair<QString, QString>> unwritten;
    if (!m_vault) {
        return unwritten;
    }
    const SecretVault written = m_written.value_or(SecretVault());
    QSet<std::pair<QString, QString>> names;
    for (const SecretVault* vault : {&*m_vault, &written}) {
        for (const auto& [service, accounts] : vault->entries()) {
            for (const auto& entry : accounts) {
                names.insert({service, entry.first});
            }
        }
    }
    for (const auto& [service, account] : std::as_const(names)) {
        if (m_vault->value(service, account) != written.value(service, account)) {
            unwritten.append({service, account});
        }
    }
    std::sort(unwritten.begin(), unwritten.end());
    return unwritten;
}

bool KeychainSecretStore::busy() const
{
    return m_state == State::loading || m_answeredWrite != m_latestWrite.load();
}

QStringList KeychainSecretStore::accounts(const QString& service)
{
    return m_vault ? m_vault->accounts(service) : QStringList();
}

void KeychainSecretStore::queueWrite()
{
    const quint64 generation = ++m_latestWrite;
    QMetaObject::invokeMethod(&m_thread.context(), [this, vault = *m_vault, generation] {
        // A newer write carries this one's changes too.
        if (generation != m_latestWrite.load()) {
            return;
        }
        const bool ok = m_keychain.replace(vault);
        // A keyring service that ran at the start may have gone since.
        const bool serviceMissing = !ok && m_keychain.backend().serviceMissing();
        if (serviceMissing) {
            qCWarning(lcKeychain).noquote() << QStringLiteral(
                "Keychain: secrets not stored \u2013 no keyring service runs on the session bus any more");
        } else if (!ok) {
            qCWarning(lcKeychain).noquote()
                << QStringLiteral("Keychain: secrets not stored \u2013 the keychain refused the rewrite");
        }
        QMetaObject::invokeMethod(
            this, [this, generation, ok, serviceMissing, vault] { finishWrite(generation, ok, serviceMissing, vault); },
            Qt::QueuedConnection);
    });
}

void KeychainSecretStore::finishWrite(quint64 write, bool ok, bool serviceMissing, const SecretVault& written)
{
    m_answeredWrite = std::max(m_answeredWrite, write);
    if (ok) {
        m_written = written;
    }
    // The newest answer tells whether a keyring service runs; one that
    // comes up again is told by the backend, and the rewrite follows.
    m_serviceMissing = serviceMissing;
    // The stores this rewrite answers: all queued up to it.
    const auto later = std::stable_partition(m_pendingStores.begin(), m_pendingStores.end(),
                                             [write](const PendingStore& pending) { return pending.write > write; });
    std::vector<PendingStore> answered(std::make_move_iterator(later), std::make_move_iterator(m_pendingStores.end()));
    m_pendingStores.erase(later, m_pendingStores.end());

    if (!ok) {
        // Newest first, so each secret ends up as it was before all of them.
        bool tookBack = false;
        for (auto it = answered.rbegin(); it != answered.rend(); ++it) {
            if (!m_vault || m_vault->value(it->service, it->account) != it->value) {
                continue;
            }
            if (it->previous) {
                m_vault->set(*it->previous, it->service, it->account);
            } else {
                m_vault->remove(it->service, it->account);
            }
            tookBack = true;
        }
        // A rewrite queued meanwhile still carries what was taken back.
        if (tookBack && m_latestWrite.load() != write) {
            queueWrite();
        }
        emit writeFailed();
    }
    for (PendingStore& pending : answered) {
        if (pending.context && pending.done) {
            pending.done(ok && written.value(pending.service, pending.account) == pending.value);
        }
    }
    emit writeAnswered();
}
