/*
 * Joins the add and update frames of an event by its id and passes on only kinds not yet reported
 * for it. m_entries holds the state and m_order the age of the same ids, so both must change
 * together. Updates never create an entry: one for an unknown or evicted event is dropped.
 */
#include "DurududOzo/EventTracker.h"

#include <algorithm>

EventTracker::EventTracker(int capacity, EventMessage::Clock clock)
    : m_capacity(std::max(capacity, 1))
    , m_clock(std::move(clock))
{
}

std::optional<TrackedTrigger> EventTracker::ingest(QByteArrayView data)
{
    const auto decoded = EventMessage::frame(data, m_clock);
    if (!decoded) {
        return std::nullopt;
    }
    return ingest(*decoded);
}

std::optional<TrackedTrigger> EventTracker::ingest(const EventMessage::Frame& frame)
{
    if (const auto* add = std::get_if<EventMessage::Add>(&frame)) {
        auto it = m_entries.find(add->eventId);
        if (it == m_entries.end()) {
            // Room is made before the insert, so the count never exceeds the capacity; the minimum
            // of 1 guarantees that front() exists here.
            if (m_order.size() >= static_cast<size_t>(m_capacity)) {
                m_entries.remove(m_order.front());
                m_order.pop_front();
            }
            m_order.push_back(add->eventId);
            it = m_entries.insert(add->eventId, Entry{add->cameraId, add->start, add->isLine, {}});
        }
        // A repeated add keeps the camera, start and line flag of the first one and can only
        // contribute new kinds.
        return report(add->eventId, it.value(), add->kinds);
    }

    const auto& update = std::get<EventMessage::Update>(frame);
    const auto it = m_entries.find(update.eventId);
    if (it == m_entries.end()) {
        return std::nullopt;
    }
    if (!it->isLine) {
        return report(update.eventId, it.value(), update.kinds);
    }
    // A line-crossing event reports its object kinds as line kinds.
    TriggerKindSet kinds;
    for (TriggerKind kind : update.kinds) {
        kinds.insert(TriggerKinds::lineVariant(kind).value_or(kind));
    }
    return report(update.eventId, it.value(), kinds);
}

std::optional<TrackedTrigger> EventTracker::report(const QString& eventId, Entry& entry, const TriggerKindSet& kinds)
{
    TriggerKindSet fresh;
    for (TriggerKind kind : kinds) {
        if (!entry.kinds.contains(kind)) {
            fresh.insert(kind);
        }
    }
    if (fresh.isEmpty()) {
        return std::nullopt;
    }
    // Copied before the merge: with motion reported and person new, the trigger carries person and
    // previous holds motion.
    TriggerKindSet previous = entry.kinds;
    entry.kinds.unite(fresh);
    return TrackedTrigger{ProtectTrigger{eventId, entry.cameraId, std::move(fresh), entry.start}, std::move(previous)};
}
