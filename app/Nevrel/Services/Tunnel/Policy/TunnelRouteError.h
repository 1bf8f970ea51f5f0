#pragma once

#include <QString>

// Why an address could not be used on the current route; the description
// is the German text shown to the user.
struct TunnelRouteError {
    enum class Kind {
        talkbackNotRouted,
        apiUnreachable,
        streamUnreachable,
        webhookUnreachable,
        pinRequired,
        certificateUnconfirmed,
    };
    Kind kind = Kind::apiUnreachable;

    QString errorDescription() const;
    bool operator==(const TunnelRouteError&) const = default;
};
