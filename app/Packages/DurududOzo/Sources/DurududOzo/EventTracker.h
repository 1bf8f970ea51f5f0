#pragma once

#include "DurududOzo/EventMessage.h"
#include "DurududOzo/TrackedTrigger.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <deque>
#include <optional>

// Remembers the most recent console events so that each detection kind of
// an event is reported once, with the first message that names it.
// Eviction is first in, first out by each event's first message.
class EventTracker {
public:
    struct Entry {
        // Fixed by the message that first named the event.
        QString cameraId;
        Date start;
        bool isLine = false;
        // Everything reported for the event so far.
        TriggerKindSet kinds;
    };

    // A capacity below 1 is raised to 1. `clock` dates "add" messages that
    // carry no start.
    explicit EventTracker(int capacity, EventMessage::Clock clock = Date::now);

    int capacity() const { return m_capacity; }
    int count() const { return static_cast<int>(m_order.size()); }
    const QHash<QString, Entry>& entries() const { return m_entries; }
    // Tracked event ids, oldest first.
    const std::deque<QString>& order() const { return m_order; }

    // Records the frame; the kinds it adds to its event, or nothing.
    std::optional<TrackedTrigger> ingest(const EventMessage::Frame& frame);
    // The frame of one message, then as above; nothing without a frame.
    std::optional<TrackedTrigger> ingest(QByteArrayView data);

private:
    std::optional<TrackedTrigger> report(const QString& eventId, Entry& entry, const TriggerKindSet& kinds);

    int m_capacity;
    EventMessage::Clock m_clock;
    QHash<QString, Entry> m_entries;
    std::deque<QString> m_order;
};
