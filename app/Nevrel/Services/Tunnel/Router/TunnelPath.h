#pragma once

#include "Services/Tunnel/Common/ForwardTarget.h"
#include "Services/Tunnel/Common/ProtectRoute.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Which way the traffic whose target the user or the console chooses
// freely (button webhooks, the talkback target) takes on the current route.
class TunnelPath {
public:
    TunnelPath() = delete;

    struct Webhook {
        enum class Kind { forward, direct, refuse };
        Kind kind = Kind::refuse;
        std::optional<ForwardTarget> target; // set for forward only

        static Webhook forward(ForwardTarget target) { return {Kind::forward, std::move(target)}; }
        static Webhook direct() { return {Kind::direct, std::nullopt}; }
        static Webhook refuse() { return {Kind::refuse, std::nullopt}; }
        bool operator==(const Webhook&) const = default;
    };

    struct Talkback {
        enum class Kind { forward, direct, notRouted };
        Kind kind = Kind::notRouted;
        QString ip; // forward only
        int port = 0; // forward only

        static Talkback forward(QString ip, int port) { return {Kind::forward, std::move(ip), port}; }
        static Talkback direct() { return {Kind::direct, {}, 0}; }
        static Talkback notRouted() { return {Kind::notRouted, {}, 0}; }
        bool operator==(const Talkback&) const = default;
    };

    struct HostClass {
        enum class Kind {
            address, // an IP literal; `text` is the form to use
            name, // a host name; `text` in lower case
            numeric, // numeric labels only, but no plain dotted quad
            unusable, // a zone index, or a ":" that is no IPv6 address
        };
        Kind kind = Kind::unusable;
        QString text;

        bool operator==(const HostClass&) const = default;
    };

    // The private and link-local blocks a webhook may only reach through
    // the tunnel's own prefixes (loopback and 100.64/10 are not among them).
    static const QStringList& privateRanges();

    static HostClass classify(const QString& host);
    // `url` is the address text as written: numeric host forms are judged
    // before any URL parser could rewrite them.
    static Webhook webhook(const QString& url, ProtectRoute route, const QStringList& allowedIPs);
    static Talkback talkback(const QString& host, int port, ProtectRoute route, const QStringList& allowedIPs);
    // The address form of ForwardURL::rewrite.
    static std::optional<QUrl> rewrite(const QUrl& url, int localPort);
};
