/*
 * Stores one rule, bounds its delay and decides whether it has anything to do. Constructor, setter
 * and typed text share clampedDelay(), so the delay stays in range wherever it comes from, JSON
 * included. The bearer token does not survive toJson() and fromJson(), so it has to be set again
 * with setBearerToken() after loading.
 */
#include "AppCore/EventRule.h"

#include "AppCore/DigitText.h"

#include "AppCore/JsonRead.h"
#include "AppCore/UuidText.h"

#include <algorithm>

EventRule::EventRule(const QUuid& id, const QString& kind, std::optional<EventRuleWebhook> webhook,
                     const QString& bearerToken, std::optional<QUuid> soundId, qint64 delaySeconds)
    : m_id(id)
    , m_kind(kind)
    , m_webhook(std::move(webhook))
    , m_bearerToken(bearerToken)
    , m_soundId(soundId)
    , m_delaySeconds(clampedDelay(delaySeconds))
{
}

int EventRule::clampedDelay(qint64 seconds)
{
    // Clamps in 64 bits before narrowing, so a huge value becomes 600 instead of wrapping.
    return static_cast<int>(std::clamp<qint64>(seconds, 0, maxDelay));
}

int EventRule::delayFromText(QStringView text)
{
    // Four digits fit an int: "12345" is read as 1234 and clamped to 600.
    return clampedDelay(static_cast<int>(DigitText::firstDigits(text, 4)));
}

bool EventRule::hasWebhook() const
{
    return m_webhook && m_webhook->requestUrl().has_value();
}

bool EventRule::isConfigured() const
{
    // A webhook with a blank address counts as none here, and the sound decides.
    if (m_webhook && !m_webhook->url().trimmed().isEmpty()) {
        return hasWebhook();
    }
    return m_soundId.has_value();
}

std::optional<EventRule> EventRule::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto kind = JsonRead::string(object, u"kind");
    if (!kind.isPresent()) {
        return std::nullopt;
    }
    const auto id = JsonRead::uuid(object, u"id");
    // A replacement id is new on each read, so it lasts only once the rule has been written back.
    return EventRule(id.isPresent() ? id.value : UuidText::random(), kind.value,
                     EventRuleWebhook::fromJson(object.value(u"webhook")), QString(),
                     JsonRead::uuid(object, u"soundId").optional(),
                     JsonRead::integer(object, u"delaySeconds").valueOr(0));
}

QJsonObject EventRule::toJson() const
{
    QJsonObject object{{"id", UuidText::format(m_id)}, {"kind", m_kind}, {"delaySeconds", m_delaySeconds}};
    if (m_webhook) {
        object.insert("webhook", m_webhook->toJson());
    }
    if (m_soundId) {
        object.insert("soundId", UuidText::format(*m_soundId));
    }
    return object;
}
