#include "Platform/MemoryUserDefaults.h"

#include <numeric>

std::optional<QByteArray> MemoryUserDefaults::data(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        return std::nullopt;
    }
    return it->toByteArray();
}

bool MemoryUserDefaults::setData(const QString& key, const QByteArray& value)
{
    if (refuseWrites) {
        return false;
    }
    m_values.insert(key, value);
    ++m_writes[key];
    return true;
}

bool MemoryUserDefaults::boolean(const QString& key) const
{
    return m_values.value(key, false).toBool();
}

bool MemoryUserDefaults::setBoolean(const QString& key, bool value)
{
    if (refuseWrites) {
        return false;
    }
    m_values.insert(key, value);
    ++m_writes[key];
    return true;
}

bool MemoryUserDefaults::contains(const QString& key) const
{
    return m_values.contains(key);
}

void MemoryUserDefaults::remove(const QString& key)
{
    m_values.remove(key);
    ++m_writes[key];
}

QStringList MemoryUserDefaults::keys() const
{
    return m_values.keys();
}

int MemoryUserDefaults::totalWrites() const
{
    return std::accumulate(m_writes.cbegin(), m_writes.cend(), 0);
}
