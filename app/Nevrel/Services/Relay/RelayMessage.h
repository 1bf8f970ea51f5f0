#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The fields of a "trigger" message as the relay sent them. A key whose
// value has another JSON type than expected counts as absent.
struct RelayTrigger {
    std::optional<QString> uid;
    QString webhookId;
    std::optional<QString> thumbnail;
    std::optional<QString> alarmName;
    std::optional<double> timestampMs; // milliseconds since 1970-01-01 UTC

    bool operator==(const RelayTrigger&) const = default;
};

// One message of the relay's WebSocket protocol: JSON objects with a string
// "type". The client reads "trigger", "ping" and "version_mismatch" and
// answers every ping with a "pong".
class RelayMessage {
public:
    enum class Type { trigger, ping, versionMismatch };

    Type type() const { return m_type; }
    // The trigger's fields; empty values for the other types.
    const RelayTrigger& trigger() const { return m_trigger; }

    // Nothing for text that is not a JSON object with a string "type" of one
    // of the three kinds.
    static std::optional<RelayMessage> parse(QByteArrayView utf8);

    // {"type":"pong","ts":<milliseconds since 1970>}, without blanks.
    static QByteArray pong(qint64 millisecondsSince1970);

private:
    RelayMessage(Type type, RelayTrigger trigger)
        : m_type(type)
        , m_trigger(std::move(trigger))
    {
    }

    Type m_type;
    RelayTrigger m_trigger;
};
