/*
 * Keeps the event history in memory, announces each change and writes it to storage as JSON, at
 * once or after a delay. A new record is published and handed to storage first; its picture is
 * requested afterwards and arrives through a callback, matched by record id. Pictures are shrunk
 * before they are kept and are not part of what is written. The write timer doubles as the mark
 * that a change is still unwritten.
 */
#include "Services/Events/EventLog.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"
#include "AppCore/UuidText.h"
#include "Models/WebhookMapping.h"
#include "Platform/Timers.h"

#include <QPointer>

#include <algorithm>

EventLog::EventLog(Storage storage, SnapshotFetcher snapshots, QObject* parent)
    : QObject(parent)
    , m_storage(std::move(storage))
    , m_snapshots(std::move(snapshots))
{
    // A missing reader, a missing value, bad JSON and a rejected history all end the same way: the
    // history stays empty, and nothing is written here.
    const auto stored = m_storage.read ? m_storage.read() : std::nullopt;
    if (!stored) {
        return;
    }
    if (const auto json = JsonRead::parse(*stored)) {
        if (auto history = EventHistory::fromJson(*json)) {
            m_history = std::move(*history);
        }
    }
}

EventLog::~EventLog()
{
    // A set timer means that persist() has seen a change writeNow() has not yet stored.
    if (m_writeTimer) {
        writeNow();
    }
}

void EventLog::record(const WebhookMapping& mapping, const std::optional<QString>& kindLabel, Date date)
{
    QString cameraName = mapping.label.trimmed();
    if (cameraName.isEmpty()) {
        cameraName = defaultCameraName.toString();
    }
    const EventRecord record(UuidText::random(), UuidText::format(mapping.entryId), kindLabel, cameraName, date);
    m_history.record(record);
    emit historyChanged(m_history);
    persist();

    if (!mapping.protectCameraId || !m_snapshots) {
        return;
    }
    // Always a fresh picture: maximum age 0.
    const QUuid recordId = record.id();
    // The callback may come after the log has been destroyed, so it holds a guarded pointer
    // instead of `this`.
    QPointer<EventLog> self(this);
    m_snapshots(*mapping.protectCameraId, 0.0, [self, recordId](std::optional<QImage> image) {
        if (self) {
            self->storeThumbnail(recordId, image);
        }
    });
}

void EventLog::removeEntries(const QSet<QUuid>& entryIds)
{
    QSet<QString> keep;
    for (const QUuid& id : entryIds) {
        keep.insert(UuidText::format(id));
    }
    // Works on a copy and compares, so that an unchanged list causes neither a signal nor a write.
    EventHistory updated = m_history;
    updated.removeEntries(keep);
    if (updated == m_history) {
        return;
    }
    m_history = std::move(updated);
    emit historyChanged(m_history);
    persist();
}

void EventLog::storeThumbnail(const QUuid& recordId, const std::optional<QImage>& image)
{
    bool changed = false;
    if (image && !image->isNull()) {
        // A camera's full picture is megabytes; twenty of them for a
        // thumbnail each would be hundreds.
        const double factor =
            std::max(double(thumbnailSize.width()) / image->width(), double(thumbnailSize.height()) / image->height());
        // For 1920 × 1080 the factors are 0.084 and 0.094; the larger is below 1, so the picture
        // shrinks to 181 × 102 and still covers the target. A picture already at or below the
        // target in one dimension is kept as it is, never enlarged.
        m_thumbnails.insert(recordId, factor >= 1.0 ? *image
                                                    : image->scaled(thumbnailSize, Qt::KeepAspectRatioByExpanding,
                                                                    Qt::SmoothTransformation));
        changed = true;
    }
    // The record may have left the history while its picture was being fetched; the sweep then
    // removes the picture just inserted, along with other leftovers.
    QSet<QUuid> live;
    for (const EventRecord& record : m_history.records()) {
        live.insert(record.id());
    }
    changed |= m_thumbnails.removeIf([&](const auto& it) { return !live.contains(it.key()); }) > 0;
    if (changed) {
        emit thumbnailsChanged();
    }
}

void EventLog::persist()
{
    if (!m_storage.write) {
        return;
    }
    if (m_storage.delay <= std::chrono::milliseconds::zero() || !m_storage.timers) {
        writeNow();
        return;
    }
    // The first unwritten change sets the time; later ones ride along.
    if (!m_writeTimer) {
        // With a delay of 500 ms, changes at 0, 200 and 400 ms give one write at 500 ms, which
        // holds all three because writeNow() encodes the history as it is then.
        m_writeTimer = m_storage.timers->hold(std::chrono::duration<double>(m_storage.delay).count(), false,
                                              [this] { writeNow(); });
    }
}

void EventLog::writeNow()
{
    // Cleared first, so that the next change sets a new timer. `write` needs no check here:
    // persist() has tested it before calling this or setting the timer. If encoding fails, the
    // stored value stays as it was.
    m_writeTimer.reset();
    if (const auto data = JsonWriter::encode(m_history.toJson())) {
        m_storage.write(*data);
    }
}
