#pragma once

#include "Platform/UserDefaults.h"

#include <QMap>
#include <QVariant>

// User defaults held in memory, for tests and tools. Counts every write so
// callers can check that a steady state writes nothing, and can be told to
// refuse writes.
class MemoryUserDefaults : public UserDefaults {
public:
    std::optional<QByteArray> data(const QString& key) const override;
    bool setData(const QString& key, const QByteArray& value) override;
    bool boolean(const QString& key) const override;
    bool setBoolean(const QString& key, bool value) override;
    bool contains(const QString& key) const override;
    void remove(const QString& key) override;
    QStringList keys() const override;

    // Writes (set or remove) of one key, and of all keys, since the start
    // or the last `resetWriteCounts()`.
    int writeCount(const QString& key) const { return m_writes.value(key); }
    int totalWrites() const;
    void resetWriteCounts() { m_writes.clear(); }

    // While true every set call fails and changes nothing.
    bool refuseWrites = false;

private:
    QMap<QString, QVariant> m_values;
    QMap<QString, int> m_writes;
};
