#pragma once

#include "Services/Secrets/KeychainStore.h"
#include "Services/Secrets/SecretStore.h"

#include "Platform/OwnedThread.h"

#include "AppCore/SecretVault.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The keychain store of the application as a SecretStore, without ever
// calling the keychain on the thread that uses it. The secrets item is read
// once on a keychain thread of its own (`load`); until `loaded` arrives, and
// for good when the item could not be read (a locked keyring, no secret
// service), nothing is found and nothing can be stored, so a keyring that
// was locked at start never has its secrets overwritten. When the keyring
// is unlocked later (the backend tells), an unreadable store loads again
// and `loaded` follows once more, and changes the locked keyring refused
// are written again.
//
// Reads answer from the copy in memory. Every change updates the copy at
// once and queues a rewrite of the whole item to the keychain thread. A
// secret given with `store` is answered with the outcome of the rewrite
// that carried it; when that rewrite fails, the secret is taken back out
// of the copy (what was there before returns), so the copy never holds
// what the caller was told is not stored. Other failed changes stay in the
// copy, are reported through `writeFailed` and are written again with the
// next change, or at the latest by `shutDown`; `writeState` tells which
// secrets wait for that. Use from one thread (the main thread).
class KeychainSecretStore
    : public QObject
    , public SecretStore {
    Q_OBJECT
public:
    enum class State { notLoaded, loading, ready, unreadable };

    // Keeps the secrets item in `backend`.
    explicit KeychainSecretStore(std::shared_ptr<SecretBackend> backend, QObject* parent = nullptr);
    // Finishes the queued writes, then ends the keychain thread.
    ~KeychainSecretStore() override;

    // Starts reading the secrets item on the keychain thread; `loaded`
    // follows. Does nothing unless not yet loaded.
    void load();
    State state() const { return m_state; }
    // The person asks to unlock the keyring: an unreadable store reads its
    // item again, and changes the keychain refused are written again, each
    // with the keyring's unlock prompt when it is locked, also after the
    // person dismissed that prompt before. `loaded` and `writeAnswered`
    // follow.
    void requestUnlock();
    // Waits for the queued writes and takes their answers, writes once
    // more what the keychain still lacks (logging when that fails too), and
    // ends the keychain thread; later changes are refused. No unlock prompt
    // is shown from here on (one still on screen goes): a write the locked
    // keyring refuses is logged as lost at once. A load still waiting (for
    // an unlock prompt) is given up at once. Part of the application's
    // shutdown.
    void shutDown();

    std::optional<QString> string(const QString& service, const QString& account) override;
    bool set(const QString& value, const QString& service, const QString& account) override;
    void store(const QString& value, const QString& service, const QString& account, QObject* context,
               StoreDone done) override;
    void remove(const QString& service, const QString& account) override;
    WriteState writeState(const QString& service, const QString& account) override;
    // Service and account of every secret the copy holds otherwise than
    // the keychain is known to (changed, added or removed): what is lost
    // when the program ends now. Sorted.
    QList<std::pair<QString, QString>> unwrittenSecrets() const;
    // A read of the item or a rewrite is on its way; its answer follows.
    bool busy() const;
    QStringList accounts(const QString& service) override;
    SecretPresence presence(const QString& service, const QString& account) override;
    void retryUnreadable() override;
    // Also while the secrets are read again, until they were; and when a
    // rewrite found the keyring service gone that ran at the start, until
    // one goes through.
    bool serviceMissing() const override { return m_serviceMissing; }

signals:
    // The item was read (`ready`) or found unreadable.
    void loaded(State state);
    // A queued rewrite of the secrets item failed; the secrets stay in
    // memory and are written again with the next change.
    void writeFailed();
    // A queued rewrite was answered, whether it succeeded or not; the
    // secrets' `writeState` may have changed.
    void writeAnswered();

private:
    // A `store` waiting for the rewrite that carries it.
    struct PendingStore {
        quint64 write;
        QString service;
        QString account;
        QString value;
        // What the copy held before, given back when the rewrite fails.
        std::optional<QString> previous;
        QPointer<QObject> context;
        StoreDone done;
    };

    // `serviceMissing`: the item could not be read because no keyring
    // service runs.
    void finishLoad(const std::optional<SecretVault>& vault, bool serviceMissing);
    // A keyring was unlocked: an unreadable store reads its item again.
    void keyringUnlocked();
    void queueWrite();
    // The answer of rewrite `write`, which stored `written` when `ok`;
    // `serviceMissing`: it failed because no keyring service runs.
    void finishWrite(quint64 write, bool ok, bool serviceMissing, const SecretVault& written);
    // Lets the queued rewrites run and takes their answers.
    void drainWrites();

    // Used on the keychain thread only.
    KeychainStore m_keychain;
    State m_state = State::notLoaded;
    // The last load, or the last rewrite answered, found no keyring
    // service.
    bool m_serviceMissing = false;
    // What the keychain should hold; set once loaded.
    std::optional<SecretVault> m_vault;
    // What the keychain is known to hold: as loaded, then as last written.
    std::optional<SecretVault> m_written;
    std::vector<PendingStore> m_pendingStores;
    // Only the newest queued rewrite runs; older ones are skipped.
    std::atomic<quint64> m_latestWrite = 0;
    // The newest rewrite answered so far.
    quint64 m_answeredWrite = 0;
    // The keychain thread; its context takes the queued reads and writes.
    // Ended by `shutDown`; last, so it ends before the members above go.
    OwnedThread m_thread{QStringLiteral("keychain")};
};
