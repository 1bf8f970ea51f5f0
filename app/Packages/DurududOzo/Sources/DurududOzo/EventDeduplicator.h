#pragma once

#include <QSet>
#include <QString>

#include <deque>

// A bounded memory of ids: tells whether an id was seen before, forgetting
// the oldest ids beyond the capacity. A capacity of 0 or less remembers
// nothing.
class EventDeduplicator {
public:
    explicit EventDeduplicator(int capacity)
        : m_capacity(capacity)
    {
    }

    int capacity() const { return m_capacity; }

    // False when the id is remembered; otherwise remembers it and gives true.
    bool isNew(const QString& id);

private:
    int m_capacity;
    std::deque<QString> m_order;
    QSet<QString> m_seen;
};
