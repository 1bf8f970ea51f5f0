#pragma once

#include "Models/CameraAction.h"

#include "AppCore/Date.h"
#include "AppCore/EventRule.h"
#include "AppCore/EventRuleDebouncer.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class AnnouncementPlayback;
class CameraActionRunner;
class EventLog;
class SettingsStore;
class Timers;
struct ProtectTrigger;
struct WebhookMapping;

// Runs the event rules of the camera entries for the console's event
// stream: when the console reports a detection kind for a camera, each
// entry of that camera whose rule names the kind calls the rule's webhook
// and/or plays its announcement after the rule's delay, and writes one
// line to the event log. A rule of an entry runs at most once per 30 s,
// counted from the event that started it. Mutes and Focus act on popups
// only, so rules also run while popups are muted. Main thread only.
class EventRuleService : public QObject {
    Q_OBJECT
public:
    static constexpr double debounceWindow = EventRule::debounce;

    struct Environment {
        SettingsStore& settings;
        EventLog& log;
        AnnouncementPlayback& sound;
        // Sends the rules' webhook requests.
        CameraActionRunner& actions;
        // The clock of the debounce and the rules' delays.
        Timers& timers;
    };

    explicit EventRuleService(Environment environment, QObject* parent = nullptr);

    // Schedules the rules that the trigger's new kinds start (see above).
    void handle(const ProtectTrigger& trigger);

    // The request that sends a rule's webhook: POST unless the rule's
    // method is exactly "GET", with the rule's bearer token.
    static CameraAction request(const EventRule& rule);

private:
    struct SoundAttempt {
        QString name;
        bool started = false;
    };

    QList<EventRule> runnable(const QList<EventRule>& rules, const QSet<QString>& kinds,
                              const WebhookMapping& mapping) const;
    void schedule(const QUuid& ruleId, const QUuid& entryId, const QSet<QString>& kinds, int delaySeconds);
    void run(const QUuid& ruleId, const QUuid& entryId, const QSet<QString>& kinds);
    std::optional<SoundAttempt> startSound(const EventRule& rule, const WebhookMapping& mapping);
    void record(const WebhookMapping& mapping, const QString& kindLabel, bool webhook,
                const std::optional<SoundAttempt>& sound, bool failed);

    Environment m_env;
    EventRuleDebouncer m_debouncer;
};
