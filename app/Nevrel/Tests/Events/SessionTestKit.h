#pragma once

#include "Models/WebhookMapping.h"
#include "Services/Events/EventLog.h"
#include "Services/Sound/AnnouncementPlayback.h"

#include "Support/SettingsStoreHarness.h"

#include "AppCore/EventRule.h"
#include "AppCore/TriggerKind.h"

#include <QHash>
#include <QStringList>

#include <memory>

// Sound playback whose answers the test sets: which entries can talk, which
// announcements exist, what starting one reports; records what was played
// and logged.
class FakePlayback : public AnnouncementPlayback {
public:
    bool canTalk(const WebhookMapping& mapping) const override { return talkingEntries.contains(mapping.entryId); }
    std::optional<QString> announcementName(const QUuid& id) const override
    {
        return announcements.contains(id) ? std::optional(announcements.value(id)) : std::nullopt;
    }
    PlayStart playAutomatically(const QUuid& announcementId, const QUuid& entryId) override
    {
        played.append({announcementId, entryId});
        return nextStart;
    }
    void writeTalkbackLog(const QString& line) override { talkbackLog.append(line); }

    QSet<QUuid> talkingEntries;
    QHash<QUuid, QString> announcements;
    PlayStart nextStart = PlayStart::started;
    QList<QPair<QUuid, QUuid>> played;
    QStringList talkbackLog;
};

// The settings store and event log of one test, on in-memory defaults and
// keyring, with a clock the test moves.
struct EventsWorld {
    StoreHarness harness;
    std::unique_ptr<SettingsStore> settings = harness.make();
    std::optional<QByteArray> storedEvents;
    EventLog log{
        EventLog::Storage{[this] { return storedEvents; }, [this](const QByteArray& data) { storedEvents = data; }},
        [](const QString&, double, std::function<void(std::optional<QImage>)> done) { done(std::nullopt); }};
    FakePlayback sound;

    // The event log's titles, newest first.
    QStringList logTitles() const
    {
        QStringList titles;
        for (const EventRecord& record : log.history().records()) {
            titles.append(record.kindLabel().value_or(QStringLiteral("<none>")));
        }
        return titles;
    }
};

inline WebhookMapping consoleEntry(const QString& cameraId, const QString& label, TriggerKindSet triggers,
                                   QList<EventRule> rules = {})
{
    WebhookMapping mapping;
    mapping.webhookId = label.toLower();
    mapping.label = label;
    mapping.protectCameraId = cameraId;
    mapping.triggers = std::move(triggers);
    mapping.eventRules = std::move(rules);
    return mapping;
}

inline EventRule webhookRule(const QString& kind, const QString& url, int delaySeconds = 0,
                             const QString& method = QStringLiteral("POST"))
{
    return EventRule(UuidText::random(), kind, EventRuleWebhook(method, url), QString(), std::nullopt, delaySeconds);
}
