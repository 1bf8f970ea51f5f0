/*
 * Keeps a capped list of event records in descending date order and converts it to and from JSON.
 * The constructor sets up order and cap, and record() preserves both, so latest() and
 * lastTriggered() can simply read from the front. fromJson() ends in the same constructor, so a
 * stored list may come in any order.
 */
#include "AppCore/EventHistory.h"

#include "AppCore/JsonRead.h"

#include <QJsonArray>

#include <algorithm>

EventHistory::EventHistory(QList<EventRecord> records)
    : m_records(std::move(records))
{
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const EventRecord& a, const EventRecord& b) { return a.date() > b.date(); });
    // Must follow the sort, so that the records cut off are the oldest.
    trim();
}

void EventHistory::trim()
{
    if (m_records.size() > capacity) {
        m_records.erase(m_records.begin() + capacity, m_records.end());
    }
}

void EventHistory::record(const EventRecord& record)
{
    // With dates 30, 20, 10 a new 20 goes to index 1. A record older than all others goes to the
    // end, and trim() drops it at once if the list was full.
    const auto position = std::find_if(m_records.begin(), m_records.end(),
                                       [&](const EventRecord& existing) { return existing.date() <= record.date(); });
    m_records.insert(position, record);
    trim();
}

QList<EventRecord> EventHistory::latest(qsizetype n) const
{
    // first() needs a count within the list, so asking 3 records for 50 gives 3.
    return m_records.first(std::clamp<qsizetype>(n, 0, m_records.size()));
}

std::optional<Date> EventHistory::lastTriggered(const QString& entry) const
{
    for (const EventRecord& record : m_records) {
        // The first match is the newest because the list is sorted.
        if (record.entryId() == entry) {
            return record.date();
        }
    }
    return std::nullopt;
}

void EventHistory::removeEntries(const QSet<QString>& keep)
{
    // The set names the entries that stay, so an empty set clears the history.
    m_records.removeIf([&](const EventRecord& record) { return !keep.contains(record.entryId()); });
}

std::optional<EventHistory> EventHistory::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const auto array = JsonRead::array(value.toObject(), u"records");
    QList<EventRecord> records;
    if (array.isPresent()) {
        for (const QJsonValue& element : array.value) {
            auto record = EventRecord::fromJson(element);
            if (!record) {
                return EventHistory();
            }
            records.append(std::move(*record));
        }
    }
    return EventHistory(std::move(records));
}

QJsonObject EventHistory::toJson() const
{
    QJsonArray array;
    for (const EventRecord& record : m_records) {
        array.append(record.toJson());
    }
    return QJsonObject{{"records", array}};
}
