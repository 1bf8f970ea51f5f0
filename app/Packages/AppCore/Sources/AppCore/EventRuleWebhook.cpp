#include "AppCore/EventRuleWebhook.h"

#include "AppCore/JsonRead.h"

EventRuleWebhook::EventRuleWebhook(const QString& method, const QString& url)
    : m_method(method == u"GET" ? QStringLiteral("GET") : QStringLiteral("POST"))
    , m_url(url)
{
}

std::optional<QUrl> EventRuleWebhook::requestUrl() const
{
    const QString trimmed = m_url.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        return std::nullopt;
    }
    if (url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

bool EventRuleWebhook::sendsToSameAddress(const EventRuleWebhook& other) const
{
    const std::optional<QUrl> mine = requestUrl();
    const std::optional<QUrl> theirs = other.requestUrl();
    if (!mine || !theirs) {
        return false;
    }
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return mine->scheme().compare(theirs->scheme(), Qt::CaseInsensitive) == 0 &&
           mine->host(QUrl::FullyEncoded).compare(theirs->host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0 &&
           port(*mine) == port(*theirs) && mine->path(QUrl::FullyEncoded) == theirs->path(QUrl::FullyEncoded);
}

std::optional<EventRuleWebhook> EventRuleWebhook::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    return EventRuleWebhook(JsonRead::string(object, u"method").valueOr(QStringLiteral("POST")),
                            JsonRead::string(object, u"url").valueOr(QString()));
}

QJsonObject EventRuleWebhook::toJson() const
{
    return QJsonObject{{"method", m_method}, {"url", m_url}};
}
