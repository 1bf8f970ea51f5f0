#pragma once

#include "Platform/TimerHandle.h"
#include "Services/Tunnel/Store/TunnelRecord.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class SecretStore;
class Timers;
class UserDefaults;

// Keeps the tunnel record in the user defaults (JSON under "nevrel.tunnel")
// and the configuration text in the secret store, and holds the two in
// step. Lives on the main thread.
//
// At start the record is matched against the secret store: a record that
// names a configuration whose text is definitely gone is cleared to its
// mode, and a stored text that no record names is deleted. While the
// secrets cannot be read (a locked keyring, a secret service not up yet)
// nothing is changed and the match is tried again later, and at once when
// the secrets have been read after all.
class TunnelStore : public QObject {
    Q_OBJECT

public:
    inline static const QString defaultsKey = QStringLiteral("nevrel.tunnel");
    // Pauses between attempts to match the record while the secrets are
    // unreadable: doubled after each attempt, up to the longest.
    static constexpr int firstRetryMs = 30000;
    static constexpr int maxRetryMs = 600000;

    // `timers` runs the pauses between attempts to match.
    TunnelStore(UserDefaults& defaults, SecretStore& secrets, Timers& timers, QObject* parent = nullptr);

    const TunnelRecord& record() const { return m_record; }
    // Replaces the record in memory; call persist() to write it.
    void setRecord(const TunnelRecord& record);

    // Stores a newly imported configuration: the text into the secret
    // store and, once the keychain holds it, a record with the mode kept
    // and everything else replaced. Answers later, while `context` exists:
    // false, having changed nothing, when the keychain refused the text.
    using SaveDone = std::function<void(bool saved)>;
    void save(const QString& config, const QString& fileName, const TunnelConfigSummary& summary, QObject* context,
              SaveDone done);
    // Forgets the configuration; the mode stays.
    void remove();
    // Writes the record to the user defaults. When it cannot be encoded the
    // stored bytes stay as they were.
    void persist();
    // The configuration text; nothing when absent or unreadable.
    std::optional<QString> storedConfig() const;

    // Whether the start-up match still waits for readable secrets.
    bool reconcilePending() const { return m_reconcilePending; }
    // Tries the start-up match again now (the retry timer calls it).
    void retryReconcile();
    // Makes the pending match at once when the secrets have become readable
    // (read again after the keyring was unlocked); nothing otherwise.
    void secretsLoaded();
    // The pause before the next attempt while one is pending.
    int retryIntervalMs() const { return m_retryIntervalMs; }

signals:
    // After every change of the record.
    void recordChanged();

private:
    void reconcile();
    void deleteStoredConfig();
    void changeRecord(const TunnelRecord& record);

    UserDefaults& m_defaults;
    SecretStore& m_secrets;
    Timers& m_timers;
    TunnelRecord m_record;
    // Whether a stored text that the record does not name may be deleted.
    bool m_orphanDeletable = true;
    bool m_reconcilePending = false;
    int m_retryIntervalMs = firstRetryMs;
    TimerHandle m_retry;
};
