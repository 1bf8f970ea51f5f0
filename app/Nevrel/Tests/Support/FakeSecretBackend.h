#pragma once

#include "Platform/SecretBackend.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <utility>

// An in-memory keyring that answers like a strict one: adding an existing
// item reports a duplicate, updating or removing a missing one reports not
// found. Every call is logged; failures are set per call kind.
class FakeSecretBackend : public SecretBackend {
public:
    struct Item {
        QString service;
        QString account;
        std::optional<QByteArray> data; // none: the item has no data
    };
    using Key = std::pair<QString, QString>;

    // Items in the order the keyring lists them.
    QList<Item> items;
    std::map<Key, SecretStatus> readFailures;
    std::map<QString, SecretStatus> listFailures;
    SecretStatus addFailure = SecretStatus::success;
    SecretStatus updateFailure = SecretStatus::success;
    SecretStatus removeFailure = SecretStatus::success;
    // Makes every call take a moment, so overlapping calls would show.
    bool slow = false;
    std::atomic<bool> overlapped{false};
    // Says that no keyring service runs (set the secrets item's read to
    // fail as well).
    std::atomic<bool> missingService{false};

    void put(const QString& service, const QString& account, std::optional<QByteArray> data)
    {
        QMutexLocker locker(&m_mutex);
        const qsizetype i = indexOf(service, account);
        if (i >= 0) {
            items[i].data = std::move(data);
        } else {
            items.append({service, account, std::move(data)});
        }
    }
    std::optional<QByteArray> stored(const QString& service, const QString& account) const
    {
        QMutexLocker locker(&m_mutex);
        const qsizetype i = indexOf(service, account);
        return i >= 0 ? items[i].data : std::optional<QByteArray>(QByteArray("<no item>"));
    }
    bool has(const QString& service, const QString& account) const
    {
        QMutexLocker locker(&m_mutex);
        return indexOf(service, account) >= 0;
    }
    QStringList calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        QMutexLocker locker(&m_mutex);
        m_calls.clear();
    }

    SecretRead read(const QString& service, const QString& account) override
    {
        Call call(*this, "read " + service + " " + account);
        QMutexLocker locker(&m_mutex);
        if (const auto failure = readFailures.find({service, account}); failure != readFailures.end()) {
            return {failure->second, std::nullopt};
        }
        const qsizetype i = indexOf(service, account);
        if (i < 0) {
            return {SecretStatus::itemNotFound, std::nullopt};
        }
        return {SecretStatus::success, items[i].data};
    }
    SecretStatus add(const QString& service, const QString& account, const QByteArray& data) override
    {
        Call call(*this, "add " + service + " " + account);
        QMutexLocker locker(&m_mutex);
        if (addFailure != SecretStatus::success)
            return addFailure;
        if (indexOf(service, account) >= 0)
            return SecretStatus::duplicateItem;
        items.append({service, account, data});
        return SecretStatus::success;
    }
    SecretStatus update(const QString& service, const QString& account, const QByteArray& data) override
    {
        Call call(*this, "update " + service + " " + account);
        QMutexLocker locker(&m_mutex);
        if (updateFailure != SecretStatus::success)
            return updateFailure;
        const qsizetype i = indexOf(service, account);
        if (i < 0)
            return SecretStatus::itemNotFound;
        items[i].data = data;
        return SecretStatus::success;
    }
    SecretStatus remove(const QString& service, const QString& account) override
    {
        Call call(*this, "remove " + service + " " + account);
        QMutexLocker locker(&m_mutex);
        if (removeFailure != SecretStatus::success)
            return removeFailure;
        const qsizetype i = indexOf(service, account);
        if (i < 0)
            return SecretStatus::itemNotFound;
        items.removeAt(i);
        return SecretStatus::success;
    }
    SecretAccounts accounts(const QString& service) override
    {
        Call call(*this, "accounts " + service);
        QMutexLocker locker(&m_mutex);
        if (const auto failure = listFailures.find(service); failure != listFailures.end()) {
            return {failure->second, {}};
        }
        SecretAccounts listed{SecretStatus::success, {}};
        for (const Item& item : items) {
            if (item.service == service)
                listed.accounts.append(item.account);
        }
        if (listed.accounts.isEmpty())
            listed.status = SecretStatus::itemNotFound;
        return listed;
    }

    bool serviceMissing() override { return missingService; }
    void setUnlockedHandler(std::function<void()> unlocked) override
    {
        QMutexLocker locker(&m_mutex);
        m_unlocked = std::move(unlocked);
    }
    // A keyring service came up, or a keyring was unlocked: tells the
    // handler, as the backend does.
    void tellUnlocked()
    {
        std::function<void()> unlocked;
        {
            QMutexLocker locker(&m_mutex);
            unlocked = m_unlocked;
        }
        if (unlocked)
            unlocked();
    }

private:
    // Logs the call and notices when another one is running at the same time.
    class Call {
    public:
        Call(FakeSecretBackend& backend, const QString& text)
            : m_backend(backend)
        {
            if (m_backend.m_inside.fetch_add(1) != 0)
                m_backend.overlapped = true;
            {
                QMutexLocker locker(&m_backend.m_mutex);
                m_backend.m_calls.append(text);
            }
            if (m_backend.slow)
                QThread::usleep(200);
        }
        ~Call() { m_backend.m_inside.fetch_sub(1); }

    private:
        FakeSecretBackend& m_backend;
    };

    qsizetype indexOf(const QString& service, const QString& account) const
    {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i].service == service && items[i].account == account)
                return i;
        }
        return -1;
    }

    mutable QMutex m_mutex; // guards items (above), m_calls and m_unlocked
    QStringList m_calls;
    std::function<void()> m_unlocked;
    std::atomic<int> m_inside{0};
};
