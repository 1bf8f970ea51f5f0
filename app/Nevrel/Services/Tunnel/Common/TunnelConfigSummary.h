#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

class JsonWriter;

// What the tunnel library reports about a valid WireGuard configuration.
// Stored inside the tunnel record.
struct TunnelConfigSummary {
    // The first peer's endpoint as "host:port" ("[host]:port" for a host
    // with a colon); empty without a peer.
    QString endpoint;
    QStringList addresses; // interface addresses as prefixes
    QStringList allowedIPs; // all peers' allowed prefixes, in order
    QStringList dns;
    QStringList warnings; // German texts of the configuration checker

    bool operator==(const TunnelConfigSummary&) const = default;

    // Reads the five keys: absent or null ones take their default, a value
    // of the wrong type (a null list element too) fails the whole summary.
    static std::optional<TunnelConfigSummary> fromJson(const QJsonValue& value);
    // Writes all five keys, empty lists as empty arrays.
    void write(JsonWriter& writer) const;
};
