#pragma once

#include <QString>

#include <optional>

// Small text helpers shared by the tunnel's address rules.
class TunnelHostText {
public:
    TunnelHostText() = delete;

    // "[x]" becomes "x"; anything else stays.
    static QString withoutBrackets(const QString& host);
    // The host exactly as written in an address text (brackets of an IPv6
    // literal kept, letter case and number forms untouched), which a URL
    // parser would normalise; nothing when the text has no authority.
    static std::optional<QString> rawHost(const QString& url);
};
