/*
 * Cuts hosts out of address texts by position alone, without parsing or normalising them.
 */
#include "Services/Tunnel/Policy/TunnelHostText.h"

QString TunnelHostText::withoutBrackets(const QString& host)
{
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']')) {
        return host.mid(1, host.size() - 2);
    }
    return host;
}

std::optional<QString> TunnelHostText::rawHost(const QString& url)
{
    const qsizetype schemeEnd = url.indexOf(u':');
    // Rejects a missing or leading colon as well as an address without "//".
    if (schemeEnd <= 0 || !QStringView(url).mid(schemeEnd + 1).startsWith(u"//")) {
        return std::nullopt;
    }
    const qsizetype start = schemeEnd + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#') {
        ++end;
    }
    QStringView authority = QStringView(url).mid(start, end - start);
    // The last "@" ends the user part, so one inside a password does no harm.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        authority = authority.mid(at + 1);
    }
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? authority.toString() : authority.left(close + 1).toString();
    }
    const qsizetype colon = authority.indexOf(u':');
    return (colon >= 0 ? authority.left(colon) : authority).toString();
}
