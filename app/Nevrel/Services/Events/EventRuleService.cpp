/*
 * Runs the event rules of a camera when the console reports a trigger. Each camera entry's rules
 * are filtered to those that can run, debounced, and scheduled by id with their delay. When a
 * rule's turn comes, it is looked up and filtered again, since the settings may have changed
 * meanwhile. It then starts its sound, sends its webhook if it has one, and leaves one record in
 * the event log with the outcome of both. Times come from the same timers that run the delays.
 */
#include "Services/Events/EventRuleService.h"

#include "Models/WebhookMapping.h"
#include "Platform/Timers.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventLog.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Sound/AnnouncementPlayback.h"

#include "AppCore/EventRuleMatcher.h"
#include "AppCore/EventRuleText.h"
#include "AppCore/TriggerKind.h"
#include "AppCore/UuidText.h"
#include "DurududOzo/ProtectTrigger.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcRules, "nevrel.rules")

const QString nothingToDo = QStringLiteral("nothing to do (no valid webhook, no playable sound)");
const QString eventChanged = QStringLiteral("its event changed");

QString kindLabel(const QString& rawKind)
{
    // A kind that TriggerKinds does not know is shown by its raw value rather than dropped.
    const std::optional<TriggerKind> kind = TriggerKinds::fromRawValue(rawKind);
    return kind ? TriggerKinds::label(*kind) : rawKind;
}

QString skipReason(PlayStart start)
{
    // startSound() does not ask about `started`; it is listed so that the switch covers it, and
    // shares the final text with `notSetUp`.
    switch (start) {
    case PlayStart::busy:
        return QStringLiteral("es wird gerade gesprochen oder angesagt");
    case PlayStart::fileMissing:
        return QStringLiteral("die Datei der Ansage fehlt");
    case PlayStart::notSetUp:
    case PlayStart::started:
        break;
    }
    return QStringLiteral("die Kamera ist nicht mehr eingerichtet");
}
} // namespace

EventRuleService::EventRuleService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
}

CameraAction EventRuleService::request(const EventRule& rule)
{
    CameraAction action;
    action.title = QStringLiteral("Regel");
    action.url = rule.webhook() ? rule.webhook()->url() : QString();
    // Only the exact text "GET" selects GET; another method, or no webhook, gives POST.
    action.method = rule.webhook() && rule.webhook()->method() == QLatin1String("GET") ? CameraAction::Method::get
                                                                                       : CameraAction::Method::post;
    action.bearerToken = rule.bearerToken();
    action.icon = ActionIcon::bolt;
    action.confirmBeforeRun = false;
    action.soundId.reset();
    return action;
}

void EventRuleService::handle(const ProtectTrigger& trigger)
{
    // Rules hold their kind as raw text, so the trigger's kinds are converted once for all
    // entries.
    QSet<QString> kinds;
    for (TriggerKind kind : trigger.kinds) {
        kinds.insert(TriggerKinds::rawValue(kind));
    }
    const Date now = m_env.timers.now();
    for (const WebhookMapping& mapping : m_env.settings.mappingsForProtectCamera(trigger.cameraId)) {
        const QString entry = UuidText::format(mapping.entryId);
        // Filtering comes before the debouncer, so it is asked only about rules that could do
        // something now. The entry is part of the key: the same rule id under two entries is
        // debounced separately.
        for (const EventRule& rule : runnable(mapping.eventRules, kinds, mapping)) {
            if (m_debouncer.shouldRun(entry, rule.id(), now, debounceWindow)) {
                schedule(rule.id(), mapping.entryId, kinds, rule.delaySeconds());
            }
        }
    }
}

QList<EventRule> EventRuleService::runnable(const QList<EventRule>& rules, const QSet<QString>& kinds,
                                            const WebhookMapping& mapping) const
{
    // Used both when the trigger arrives and just before the rule runs, so both decisions follow
    // the same conditions. The matcher learns whether this camera can be talked to and, by
    // callback, whether an announcement still exists.
    return EventRuleMatcher::matching(rules, kinds, m_env.sound.canTalk(mapping),
                                      [this](const QUuid& id) { return m_env.sound.announcementName(id).has_value(); });
}

void EventRuleService::schedule(const QUuid& ruleId, const QUuid& entryId, const QSet<QString>& kinds, int delaySeconds)
{
    // Captures ids and the trigger's kinds, not the rule, so that run() works with the settings of
    // that later moment.
    auto work = [this, ruleId, entryId, kinds] { run(ruleId, entryId, kinds); };
    if (delaySeconds > 0) {
        m_env.timers.after(delaySeconds, this, std::move(work));
    } else {
        // Without a delay the rule still runs from the event loop, after handle() has gone through
        // all entries. Qt drops the call if the service is destroyed first.
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    }
}

void EventRuleService::run(const QUuid& ruleId, const QUuid& entryId, const QSet<QString>& kinds)
{
    const std::optional<WebhookMapping> mapping = m_env.settings.mappingForEntry(entryId);
    // Points into the local `mapping`, so it must not be kept beyond this function; the webhook
    // callback below copies what it needs.
    const EventRule* rule = nullptr;
    if (mapping) {
        for (const EventRule& candidate : mapping->eventRules) {
            if (candidate.id() == ruleId) {
                rule = &candidate;
                break;
            }
        }
    }
    const QString ruleText = UuidText::format(ruleId);
    if (!rule) {
        qCInfo(lcRules).noquote() << "Event rule" << ruleText << "was removed before it ran";
        return;
    }
    if (runnable({*rule}, kinds, *mapping).isEmpty()) {
        // `kinds` are those of the original trigger. A rule edited during its delay to a kind
        // outside that set is reported as changed; otherwise nothing it could do is left.
        const QString& reason = kinds.contains(rule->kind()) ? nothingToDo : eventChanged;
        qCInfo(lcRules).noquote() << "Event rule" << ruleText << "skipped:" << reason;
        m_env.sound.writeTalkbackLog(QStringLiteral("Regel übersprungen – ") + reason);
        return;
    }

    const QString label = kindLabel(rule->kind());
    const std::optional<SoundAttempt> sound = startSound(*rule, *mapping);
    // No attempt at all is not a failure; only a sound that was tried and did not start counts as
    // one.
    const bool soundFailed = sound && !sound->started;
    if (!rule->hasWebhook()) {
        record(*mapping, label, false, sound, soundFailed);
        return;
    }
    // The sound has been started by now and does not wait for the webhook. With `this` as context
    // the callback does not run once the service is gone, and the run then leaves no record.
    m_env.actions.trigger(
        request(*rule), this,
        [this, mapping = *mapping, label, sound, soundFailed](const CameraActionRunner::Result& result) {
            if (!result.ok()) {
                qCWarning(lcRules).noquote() << "Event rule webhook failed:" << result.error().errorDescription();
            }
            // One failed part marks the whole run as failed: a 200 answer with a skipped sound is
            // still recorded as failed.
            record(mapping, label, true, sound, result.ok() ? soundFailed : true);
        });
}

std::optional<EventRuleService::SoundAttempt> EventRuleService::startSound(const EventRule& rule,
                                                                           const WebhookMapping& mapping)
{
    // An empty result means there was nothing to play: no sound chosen, a camera without talkback,
    // or an announcement that no longer exists. These cases write no log line here.
    if (!rule.soundId() || !m_env.sound.canTalk(mapping)) {
        return std::nullopt;
    }
    const std::optional<QString> name = m_env.sound.announcementName(*rule.soundId());
    if (!name) {
        return std::nullopt;
    }
    const PlayStart start = m_env.sound.playAutomatically(*rule.soundId(), mapping.entryId);
    if (start == PlayStart::started) {
        return SoundAttempt{*name, true};
    }
    m_env.sound.writeTalkbackLog(
        QStringLiteral("Regel: Ton „%1“ für %2 übersprungen – %3").arg(*name, mapping.label, skipReason(start)));
    // The name is kept although nothing played, so that the record can still say which sound was
    // meant.
    return SoundAttempt{*name, false};
}

void EventRuleService::record(const WebhookMapping& mapping, const QString& kindLabel, bool webhook,
                              const std::optional<SoundAttempt>& sound, bool failed)
{
    const std::optional<QString> soundName = sound ? std::optional(sound->name) : std::nullopt;
    // Stamped when the outcome is known, so a rule with a delay or a slow webhook appears later
    // than its trigger.
    m_env.log.record(mapping, EventRuleText::logTitle(kindLabel, webhook, soundName, failed), m_env.timers.now());
}
