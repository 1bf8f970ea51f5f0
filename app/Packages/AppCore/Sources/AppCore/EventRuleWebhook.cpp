/*
 * Holds a method and a raw address and checks the address only on use. requestUrl does the
 * checking, secretAddress builds its normalised text from that result, and sendsToSameAddress
 * compares two such texts, so all three agree on which addresses are usable.
 */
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
    // Strict mode rejects malformed input that Qt's default tolerant mode would try to repair.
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
    const std::optional<QString> mine = secretAddress();
    // Two unusable addresses both give nullopt and would compare equal, so `mine` is tested first.
    return mine && mine == other.secretAddress();
}

std::optional<QString> EventRuleWebhook::secretAddress() const
{
    const std::optional<QUrl> url = requestUrl();
    if (!url) {
        return std::nullopt;
    }
    const QString scheme = url->scheme().toLower();
    QString host = url->host(QUrl::FullyEncoded).toLower();
    // QUrl returns an IPv6 host without brackets; they are put back to keep its colons apart from
    // the port's, so ::1 becomes [::1].
    if (host.contains(u':')) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    const int port = url->port(scheme == u"https" ? 443 : 80);
    // Query, fragment and user info are left out. The multi-argument arg fills the markers in one
    // pass, so a "%20" in the path is not taken for a marker.
    return QStringLiteral("%1://%2:%3%4").arg(scheme, host, QString::number(port), url->path(QUrl::FullyEncoded));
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
