#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

// The HTTP call of an event rule: a method ("GET" or "POST", nothing else)
// and the address exactly as the user typed it.
class EventRuleWebhook {
public:
    // "GET" only for exactly "GET" (so "get" gives "POST"); every other
    // method is "POST". The address is kept unchanged.
    EventRuleWebhook(const QString& method, const QString& url);

    const QString& method() const { return m_method; }
    const QString& url() const { return m_url; }

    // The trimmed address as an http or https URL with a non-empty host;
    // nothing when the address is unusable.
    std::optional<QUrl> requestUrl() const;
    // Both addresses usable and naming the same scheme, host, port (the
    // scheme's own when none is given) and path: a secret given to one may
    // go to the other.
    bool sendsToSameAddress(const EventRuleWebhook& other) const;
    // Scheme, host, port and path of the usable address as one text
    // ("https://host:443/path"), equal for two addresses exactly when
    // `sendsToSameAddress` holds: what a secret is kept for. Nothing when
    // the address is unusable.
    std::optional<QString> secretAddress() const;

    // JSON: {"method": ..., "url": ...}. A non-object gives nothing; a
    // missing or non-string method reads as "POST", url as "".
    static std::optional<EventRuleWebhook> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const EventRuleWebhook&) const = default;

private:
    QString m_method;
    QString m_url;
};
