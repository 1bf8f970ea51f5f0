#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// One lookup of the peers' endpoint names by the tunnel library.
struct TunnelReresolveResult {
    struct Update {
        QString host; // the endpoint name looked up
        QString ip; // the address it resolved to
        bool changed = false;

        bool operator==(const Update&) const = default;
    };

    QList<Update> updates;
    // The library's error, or our own text for an unreadable reply.
    std::optional<QString> error;

    bool operator==(const TunnelReresolveResult&) const = default;

    // Reads the reply; never fails (an unreadable one gives no updates and
    // the error "Unerwartete Antwort des Tunnel-Moduls.").
    static TunnelReresolveResult decode(QByteArrayView reply);
};
