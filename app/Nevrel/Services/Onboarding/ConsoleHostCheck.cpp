/*
 * Judges the form of a typed address in two stages. isUsable() first reads the text as an https
 * URL and turns down whatever carries more than a host and a port; the host must then parse as an
 * IP address or, failing that, consist of valid name labels.
 */
#include "Services/Onboarding/ConsoleHostCheck.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

namespace {

bool isLabel(const QString& label)
{
    if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
        label.endsWith(QLatin1Char('-'))) {
        return false;
    }
    for (const QChar c : label) {
        // Upper case needs no branch, because isUsable() lowers the host first.
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool isHostName(const QString& host)
{
    QString name = host;
    // One closing dot is allowed; a second one leaves an empty label, which isLabel() refuses.
    if (name.endsWith(QLatin1Char('.'))) {
        name.chop(1);
    }
    if (name.isEmpty() || name.size() > 253) {
        return false;
    }
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (!isLabel(label)) {
            return false;
        }
    }
    // "300.1.1.1" is no address, and no top-level name is all digits.
    bool digitsOnly = true;
    for (const QChar c : labels.last()) {
        digitsOnly = digitsOnly && c.isDigit();
    }
    return !digitsOnly;
}

} // namespace

bool ConsoleHostCheck::isUsable(const QString& address)
{
    QString text = address.trimmed();
    if (text.isEmpty()) {
        return false;
    }
    if (text.contains(QLatin1String("://"))) {
        if (!text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            return false;
        }
    } else {
        // Without a scheme, QUrl would take "console" in "console:443" for the scheme instead of
        // the host.
        text.prepend(QLatin1String("https://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/"))) {
        return false;
    }
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) {
        return false;
    }
    // Tried before the name check, which refuses a last label made of digits only.
    QHostAddress literal;
    if (literal.setAddress(host) || literal.setAddress(url.host())) {
        return true;
    }
    return isHostName(host);
}
