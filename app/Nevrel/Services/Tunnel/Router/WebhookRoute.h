#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where a webhook request goes on the current route: the address to dial,
// and, when that is a local forward into the tunnel, the host name the
// address had before, against which the server's certificate is checked.
struct WebhookRoute {
    QUrl url;
    std::optional<QString> tunneledHost;

    bool operator==(const WebhookRoute&) const = default;
};
