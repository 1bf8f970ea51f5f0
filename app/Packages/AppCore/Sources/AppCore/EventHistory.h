#pragma once

#include "AppCore/EventRecord.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The most recent events, newest first, at most `capacity` of them.
class EventHistory {
public:
    static constexpr qsizetype capacity = 20;

    EventHistory() = default;
    // Sorts newest first (records of equal date keep their given order) and
    // keeps the newest `capacity`.
    explicit EventHistory(QList<EventRecord> records);

    const QList<EventRecord>& records() const { return m_records; }

    // Inserts before every record of the same or an earlier date, then drops
    // the oldest beyond `capacity`.
    void record(const EventRecord& record);
    // The first n records; n below 0 counts as 0.
    QList<EventRecord> latest(qsizetype n) const;
    // Date of the newest record of the entry.
    std::optional<Date> lastTriggered(const QString& entry) const;
    void removeEntries(const QSet<QString>& keep);

    // JSON {"records": [...]}: only a non-object fails; a missing key, a
    // wrong type or a single bad record gives an empty history.
    static std::optional<EventHistory> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const EventHistory&) const = default;

private:
    void trim();

    QList<EventRecord> m_records;
};
