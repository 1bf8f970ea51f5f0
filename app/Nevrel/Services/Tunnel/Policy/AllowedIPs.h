#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Whether an IP address lies inside the prefixes a WireGuard configuration
// sends through the tunnel.
class AllowedIPs {
public:
    AllowedIPs() = delete;

    // True when a prefix covers the host, false when none does (and for a
    // host with a zone index), nothing when the host is no IP literal. The
    // host is taken as it is: no trimming, no brackets removed. Unusable
    // prefixes are skipped; IPv4 and IPv6 never cover each other.
    static std::optional<bool> covers(const QString& host, const QStringList& prefixes);

    // The address bytes of an IPv4 (4 bytes) or IPv6 (16 bytes) literal.
    static std::optional<QByteArray> bytes(const QString& address);
    // Whether the first `bits` bits of two addresses of one family agree.
    static bool matches(const QByteArray& address, const QByteArray& prefix, int bits);
};
