/*
 * Decides whether a webhook or the talkback stream is forwarded through the tunnel, goes out
 * directly or is not sent at all. On the direct route everything goes direct unchecked. Otherwise
 * a webhook's host is first sorted into address, name, numeric or unusable, and only an address is
 * compared with the tunnel's prefixes; names are not resolved here. Whatever cannot be placed is
 * refused. The functions keep no state between calls.
 */
#include "Services/Tunnel/Router/TunnelPath.h"

#include "Services/Tunnel/Forwards/ForwardURL.h"
#include "Services/Tunnel/Policy/AllowedIPs.h"
#include "Services/Tunnel/Policy/TunnelHostText.h"

#include <algorithm>

namespace {

// The IPv4 address an IPv6 address carries in one of the well-known forms,
// in dotted form.
std::optional<QString> embeddedIPv4(const QByteArray& b)
{
    // Plain char may be signed, and then a byte 0xFF would read as -1 and miss the comparisons
    // below. The caller must pass 16 bytes.
    const auto at = [&b](int i) { return static_cast<unsigned char>(b[i]); };
    const auto zeros = [&at](int from, int to) {
        for (int i = from; i <= to; ++i) {
            if (at(i) != 0) {
                return false;
            }
        }
        return true;
    };
    const auto dotted = [&at](int first) {
        return QStringLiteral("%1.%2.%3.%4").arg(at(first)).arg(at(first + 1)).arg(at(first + 2)).arg(at(first + 3));
    };
    // IPv4-mapped, ::ffff:a.b.c.d: the address sits in the last four bytes.
    if (zeros(0, 9) && at(10) == 0xFF && at(11) == 0xFF) {
        return dotted(12);
    }
    // The NAT64 prefix 64:ff9b::/96, again with the address in the last four bytes.
    if (at(0) == 0x00 && at(1) == 0x64 && at(2) == 0xFF && at(3) == 0x9B && zeros(4, 11)) {
        return dotted(12);
    }
    // 6to4 keeps the address right after the 2002 prefix: 2002:c0a8:105:: has the bytes c0 a8 01
    // 05 there and gives 192.168.1.5.
    if (at(0) == 0x20 && at(1) == 0x02) {
        return dotted(2);
    }
    // The old IPv4-compatible form, ::a.b.c.d. The unspecified address :: and loopback ::1 match
    // the same pattern but carry no IPv4 address, so they stay IPv6.
    if (zeros(0, 11)) {
        if (zeros(12, 14) && at(15) <= 1) {
            return std::nullopt;
        }
        return dotted(12);
    }
    return std::nullopt;
}

bool isDecimal(QStringView label)
{
    if (label.isEmpty()) {
        return false;
    }
    for (const QChar c : label) {
        // Compares with ASCII digits only; digits of other scripts do not count.
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

bool isNumericLabel(QStringView label)
{
    // Expects lower case, which classify provides. A bare "0x" counts as numeric too, as the loop
    // then has nothing to reject.
    if (label.startsWith(u"0x")) {
        for (const QChar c : label.mid(2)) {
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
                return false;
            }
        }
        return true;
    }
    return isDecimal(label);
}

// A decimal octet written plainly: 0…255, no leading zeros.
bool isPlainOctet(QStringView label)
{
    // The length limit keeps toInt in range. "010" is turned down because some parsers read a
    // leading zero as octal, making it 8 instead of 10.
    if (!isDecimal(label) || label.size() > 3 || (label.size() > 1 && label.startsWith(u'0'))) {
        return false;
    }
    return label.toInt() <= 255;
}

bool isLocalName(QString name)
{
    // A fully qualified "printer.local." is the same name as "printer.local". Expects lower case.
    if (name.endsWith(u'.')) {
        name.chop(1);
    }
    return name == QLatin1String("local") || name.endsWith(QLatin1String(".local"));
}

} // namespace

const QStringList& TunnelPath::privateRanges()
{
    static const QStringList ranges{"10.0.0.0/8",     "172.16.0.0/12", "192.168.0.0/16",
                                    "169.254.0.0/16", "fc00::/7",      "fe80::/10"};
    return ranges;
}

TunnelPath::HostClass TunnelPath::classify(const QString& host)
{
    const QString text = TunnelHostText::withoutBrackets(host);
    if (text.contains(u'%')) {
        return {HostClass::Kind::unusable, {}};
    }
    // Only a 16-byte result is used here; IPv4 text has to pass the stricter label rules below. An
    // embedded IPv4 address replaces the IPv6 text, so that IPv4 prefixes apply to it.
    if (const std::optional<QByteArray> bytes = AllowedIPs::bytes(text); bytes && bytes->size() == 16) {
        if (const std::optional<QString> v4 = embeddedIPv4(*bytes)) {
            return {HostClass::Kind::address, *v4};
        }
        return {HostClass::Kind::address, text};
    }
    if (text.contains(u':')) {
        return {HostClass::Kind::unusable, {}};
    }
    const QString lower = text.toLower();
    // The labels are views into lower, which must stay alive and unchanged while they are used.
    QList<QStringView> labels = QStringView(lower).split(u'.');
    bool trailingDot = false;
    if (labels.size() >= 2 && labels.last().isEmpty()) {
        labels.removeLast();
        trailingDot = true;
    }
    // One label that is not a number makes the whole host a name. The text returned keeps a
    // trailing dot.
    for (const QStringView label : std::as_const(labels)) {
        if (!isNumericLabel(label)) {
            return {HostClass::Kind::name, lower};
        }
    }
    if (trailingDot) {
        return {HostClass::Kind::numeric, {}};
    }
    if (labels.size() == 4 && std::all_of(labels.cbegin(), labels.cend(), isPlainOctet)) {
        return {HostClass::Kind::address, text};
    }
    return {HostClass::Kind::numeric, {}};
}

TunnelPath::Webhook TunnelPath::webhook(const QString& url, ProtectRoute route, const QStringList& allowedIPs)
{
    if (route == ProtectRoute::direct) {
        return Webhook::direct();
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return Webhook::refuse();
    }
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return Webhook::refuse();
    }
    const std::optional<QString> host = TunnelHostText::rawHost(url);
    if (parsed.host().isEmpty() || !host || host->isEmpty()) {
        return Webhook::refuse();
    }
    const bool https = scheme == QLatin1String("https");
    const HostClass hostClass = classify(*host);
    switch (hostClass.kind) {
    case HostClass::Kind::address: {
        if (AllowedIPs::covers(hostClass.text, allowedIPs) == true) {
            const std::optional<ForwardTarget> target =
                ForwardTarget::make(hostClass.text, parsed.port(https ? 443 : 80));
            return target ? Webhook::forward(*target) : Webhook::refuse();
        }
        if (AllowedIPs::covers(hostClass.text, privateRanges()) == true) {
            return Webhook::refuse();
        }
        return https ? Webhook::direct() : Webhook::refuse();
    }
    case HostClass::Kind::name:
        // Names under .local are resolved on the local link by mDNS, so they are refused even over
        // https.
        return https && !isLocalName(hostClass.text) ? Webhook::direct() : Webhook::refuse();
    case HostClass::Kind::numeric:
    case HostClass::Kind::unusable:
        return Webhook::refuse();
    }
    return Webhook::refuse();
}

TunnelPath::Talkback TunnelPath::talkback(const QString& host, int port, ProtectRoute route,
                                          const QStringList& allowedIPs)
{
    if (route == ProtectRoute::direct) {
        return Talkback::direct();
    }
    const QString ip = TunnelHostText::withoutBrackets(host.trimmed());
    // The host is not classified here, so an IPv4 address embedded in IPv6 is compared as written.
    // An uncovered host or a bad port gives notRouted, with no fallback to direct.
    if (AllowedIPs::covers(ip, allowedIPs) == true && ForwardTarget::isValidPort(port)) {
        return Talkback::forward(ip, port);
    }
    return Talkback::notRouted();
}

std::optional<QUrl> TunnelPath::rewrite(const QUrl& url, int localPort)
{
    // Full encoding keeps percent escapes intact on the way through text and back.
    const std::optional<QString> text = ForwardURL::rewrite(url.toString(QUrl::FullyEncoded), localPort);
    if (!text) {
        return std::nullopt;
    }
    const QUrl rewritten(*text, QUrl::StrictMode);
    return rewritten.isValid() ? std::optional(rewritten) : std::nullopt;
}
