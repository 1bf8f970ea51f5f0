/*
 * Compares addresses as raw bytes in network order, so a prefix check is a comparison of leading
 * bits. `covers` converts the host once, then splits, converts and checks one prefix after another
 * until one matches. Length and family are checked along the way, and a prefix that fails them is
 * passed over without ending the search.
 */
#include "Services/Tunnel/Policy/AllowedIPs.h"

#include <arpa/inet.h>

namespace {

// A decimal number with an optional sign; nothing for anything else.
std::optional<int> prefixLength(QStringView text)
{
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.startsWith(u'-');
        text = text.mid(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
        // Capping keeps long digit strings from overflowing, while the loop goes on so that a
        // later non-digit still rejects the text.
        if (value > 100000) {
            // Far beyond any width; no need to read further digits exactly.
            value = 100000;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace

std::optional<QByteArray> AllowedIPs::bytes(const QString& address)
{
    const QByteArray text = address.toUtf8();
    if (text.contains('\0')) {
        return std::nullopt;
    }
    unsigned char buffer[16];
    if (inet_pton(AF_INET, text.constData(), buffer) == 1) {
        return QByteArray(reinterpret_cast<const char*>(buffer), 4);
    }
    if (inet_pton(AF_INET6, text.constData(), buffer) == 1) {
        return QByteArray(reinterpret_cast<const char*>(buffer), 16);
    }
    return std::nullopt;
}

bool AllowedIPs::matches(const QByteArray& address, const QByteArray& prefix, int bits)
{
    if (address.size() != prefix.size() || bits < 0 || bits > address.size() * 8) {
        return false;
    }
    qsizetype i = 0;
    // Whole bytes first: for 20 bits this compares two bytes and leaves 4 bits.
    while (bits >= 8) {
        if (address[i] != prefix[i]) {
            return false;
        }
        ++i;
        bits -= 8;
    }
    // Must come before the masked comparison: after all 32 bits of an IPv4 address `i` is 4, one
    // past the end.
    if (bits == 0) {
        return true;
    }
    const auto mask = static_cast<unsigned char>(0xFF << (8 - bits));
    return (static_cast<unsigned char>(address[i]) & mask) == (static_cast<unsigned char>(prefix[i]) & mask);
}

std::optional<bool> AllowedIPs::covers(const QString& host, const QStringList& prefixes)
{
    // Tested before parsing, so a zone index gives false rather than the "no IP literal" answer.
    if (host.contains(u'%')) {
        return false;
    }
    const std::optional<QByteArray> hostBytes = bytes(host);
    if (!hostBytes) {
        return std::nullopt;
    }
    const int width = static_cast<int>(hostBytes->size()) * 8;
    for (const QString& prefix : prefixes) {
        const qsizetype slash = prefix.indexOf(u'/');
        QList<QStringView> pieces;
        for (const QStringView piece : {QStringView(prefix).left(slash < 0 ? prefix.size() : slash),
                                        slash < 0 ? QStringView() : QStringView(prefix).mid(slash + 1)}) {
            if (!piece.isEmpty()) {
                pieces.append(piece);
            }
        }
        if (pieces.isEmpty() || pieces.first().contains(u'%')) {
            continue;
        }
        const std::optional<QByteArray> prefixBytes = bytes(pieces.first().toString());
        if (!prefixBytes || prefixBytes->size() != hostBytes->size()) {
            continue;
        }
        int bits = width;
        if (pieces.size() == 2) {
            const std::optional<int> length = prefixLength(pieces.at(1));
            // Also keeps an IPv4 prefix from claiming more than 32 bits.
            if (!length || *length < 0 || *length > width) {
                continue;
            }
            bits = *length;
        }
        if (matches(*hostBytes, *prefixBytes, bits)) {
            return true;
        }
    }
    return false;
}
