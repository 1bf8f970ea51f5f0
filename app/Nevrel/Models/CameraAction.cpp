/*
 * Decides whether a popup button is usable and converts it to and from JSON. `isConfigured()`
 * builds on `requestURL()`, so a button counts as having an address only if a request could be
 * built from it. Reading takes a bearer token whenever one is present, but writing includes it
 * only on request; a button with a token that is written without it therefore reads back unequal
 * to the original.
 */
#include "Models/CameraAction.h"

#include "AppCore/ActionAvailability.h"
#include "AppCore/EventRuleWebhook.h"
#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

std::optional<QUrl> CameraAction::requestURL() const
{
    // Buttons and event rules accept the same addresses.
    return EventRuleWebhook(Methods::rawValue(method), url).requestUrl();
}

bool CameraAction::isConfigured() const
{
    return ActionAvailability::isConfigured(title, url, requestURL().has_value(), soundId.has_value());
}

std::optional<CameraAction> CameraAction::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    CameraAction action;
    // The new action already has a random id, which stays when none can be read; reading such an
    // object twice gives two different ids.
    action.id = JsonRead::uuid(object, u"id").valueOr(action.id);
    action.title = JsonRead::string(object, u"title").valueOr(QString());
    action.url = JsonRead::string(object, u"url").valueOr(QString());
    // A missing or unknown method becomes POST, the same default as the member's.
    action.method = Methods::fromJson(object.value(u"method")).value_or(Method::post);
    action.bearerToken = JsonRead::string(object, u"bearerToken").valueOr(QString());
    action.icon = ActionIcons::fromJson(object.value(u"icon")).value_or(ActionIcon::bolt);
    action.confirmBeforeRun = JsonRead::boolean(object, u"confirmBeforeRun").valueOr(false);
    action.soundId = JsonRead::uuid(object, u"soundId").optional();
    return action;
}

void CameraAction::write(JsonWriter& writer, bool includeToken) const
{
    writer.beginObject();
    writer.field(u"id", id);
    writer.field(u"title", title);
    writer.field(u"url", url);
    writer.field(u"method", Methods::rawValue(method));
    writer.field(u"icon", ActionIcons::rawValue(icon));
    writer.field(u"confirmBeforeRun", confirmBeforeRun);
    if (soundId) {
        writer.field(u"soundId", *soundId);
    }
    // An empty token needs no field, since a missing one reads back as empty.
    if (includeToken && !bearerToken.isEmpty()) {
        writer.field(u"bearerToken", bearerToken);
    }
    writer.endObject();
}

size_t qHash(CameraAction::Method method, size_t seed) noexcept
{
    return qHash(CameraAction::Methods::rawValue(method), seed);
}
