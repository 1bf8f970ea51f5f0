#pragma once

#include "Platform/TimerHandle.h"

#include "AppCore/Date.h"
#include "AppCore/EventHistory.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class Timers;
struct WebhookMapping;

// The recent events the status panel lists: every trigger event that found
// its camera entry and every run of an event rule, newest first, at most
// twenty. The list is stored after every change (at once, or a set time
// later so that a popup opening for the same event does not wait for the
// disk; changes meanwhile are stored together, and a pending change is
// stored when the log goes) and survives restarts; for console cameras each
// record also gets a fresh picture, kept in memory only.
class EventLog : public QObject {
    Q_OBJECT
public:
    // User-defaults key of the stored history.
    static constexpr QStringView storageKey = u"nevrel.events";
    // Camera name of an entry without a label.
    static constexpr QStringView defaultCameraName = u"Kamera";

    // Where the history is kept (the user defaults under `storageKey`).
    struct Storage {
        std::function<std::optional<QByteArray>()> read;
        std::function<void(const QByteArray&)> write;
        // How long after a change the history is written, on `timers`;
        // zero: at once.
        std::chrono::milliseconds delay{0};
        Timers* timers = nullptr;
    };
    // Asks the console session for a picture of a console camera no older
    // than `maxAge` seconds; `done` runs once on the main thread, with the
    // picture or with nothing.
    using SnapshotFetcher =
        std::function<void(const QString& cameraId, double maxAge, std::function<void(std::optional<QImage>)> done)>;

    // Loads the stored history; a missing or unreadable value gives an empty
    // one and stays stored until the next change overwrites it.
    EventLog(Storage storage, SnapshotFetcher snapshots, QObject* parent = nullptr);
    // Writes a change that is still waiting for its delay.
    ~EventLog() override;

    const EventHistory& history() const { return m_history; }
    // Pictures by record id, only of records still in the history.
    const QHash<QUuid, QImage>& thumbnails() const { return m_thumbnails; }
    // Pictures are kept no larger than needed to cover this size: the
    // status panel draws them at 54 × 34, on screens of up to three device
    // pixels a point.
    static constexpr QSize thumbnailSize{162, 102};

    // Adds a record for the camera entry and stores the history; then, for
    // a console camera, fetches its picture.
    void record(const WebhookMapping& mapping, const std::optional<QString>& kindLabel, Date date);
    // Drops the records of entries not in `entryIds`; stores only when
    // something changed.
    void removeEntries(const QSet<QUuid>& entryIds);

signals:
    void historyChanged(const EventHistory& history);
    void thumbnailsChanged();

private:
    void persist();
    void writeNow();
    void storeThumbnail(const QUuid& recordId, const std::optional<QImage>& image);

    Storage m_storage;
    SnapshotFetcher m_snapshots;
    EventHistory m_history;
    QHash<QUuid, QImage> m_thumbnails;
    TimerHandle m_writeTimer;
};
