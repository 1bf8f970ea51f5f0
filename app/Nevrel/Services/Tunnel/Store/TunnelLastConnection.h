#pragma once

#include "Models/NetworkKind.h"

#include "AppCore/Date.h"

#include <QJsonValue>

#include <optional>

class JsonWriter;

// When the tunnel was last seen working, and over which kind of network.
struct TunnelLastConnection {
    Date date;
    NetworkKind via = NetworkKind::other;

    bool operator==(const TunnelLastConnection&) const = default;

    // Needs an object with a number "date" (seconds since 2001) and a
    // known "via".
    static std::optional<TunnelLastConnection> fromJson(const QJsonValue& value);
    void write(JsonWriter& writer) const;
};
