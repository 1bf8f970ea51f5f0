/*
 * Keeps a set for lookup and a queue for age in step, so an id past the capacity evicts the
 * oldest.
 */
#include "DurududOzo/EventDeduplicator.h"

bool EventDeduplicator::isNew(const QString& id)
{
    if (m_seen.contains(id)) {
        return false;
    }
    const auto heldBefore = static_cast<long long>(m_order.size());
    m_seen.insert(id);
    m_order.push_back(id);
    if (heldBefore >= m_capacity) {
        m_seen.remove(m_order.front());
        m_order.pop_front();
    }
    return true;
}
