#pragma once

#include "AppCore/EventRuleWebhook.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// One camera entry's reaction to a console event of one trigger kind: call
// a webhook, play an announcement through the camera, or both, after a
// delay of 0 to 600 seconds. The bearer token lives in the keychain and is
// never part of the JSON.
class EventRule {
public:
    static constexpr int maxDelay = 600;
    // Debounce window of the rule runner, in seconds.
    static constexpr double debounce = 30.0;
    // Rules the editor offers per camera entry; nothing cuts longer lists.
    static constexpr int maxPerCamera = 10;

    EventRule(const QUuid& id, const QString& kind, std::optional<EventRuleWebhook> webhook = std::nullopt,
              const QString& bearerToken = QString(), std::optional<QUuid> soundId = std::nullopt,
              qint64 delaySeconds = 0);

    const QUuid& id() const { return m_id; }
    // Raw value of a trigger kind; not checked against the known kinds.
    const QString& kind() const { return m_kind; }
    const std::optional<EventRuleWebhook>& webhook() const { return m_webhook; }
    const QString& bearerToken() const { return m_bearerToken; }
    const std::optional<QUuid>& soundId() const { return m_soundId; }
    int delaySeconds() const { return m_delaySeconds; }

    void setKind(const QString& kind) { m_kind = kind; }
    void setWebhook(std::optional<EventRuleWebhook> webhook) { m_webhook = std::move(webhook); }
    void setBearerToken(const QString& token) { m_bearerToken = token; }
    void setSoundId(std::optional<QUuid> soundId) { m_soundId = soundId; }
    void setDelaySeconds(qint64 seconds) { m_delaySeconds = clampedDelay(seconds); }

    static int clampedDelay(qint64 seconds);
    // The delay a typed text stands for: its first four ASCII digits,
    // clamped to 0...600; 0 without digits.
    static int delayFromText(QStringView text);

    // A webhook with a usable request URL.
    bool hasWebhook() const;
    // A non-blank webhook address decides alone (an unusable one makes the
    // rule unconfigured); otherwise the rule needs a sound.
    bool isConfigured() const;

    // JSON object without the bearer token. Reading fails only for a
    // non-object or a missing / non-string "kind"; a bad id gives a fresh
    // one, a bad webhook or sound none, a bad delay 0.
    static std::optional<EventRule> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const EventRule&) const = default;

private:
    QUuid m_id;
    QString m_kind;
    std::optional<EventRuleWebhook> m_webhook;
    QString m_bearerToken;
    std::optional<QUuid> m_soundId;
    int m_delaySeconds = 0;
};
