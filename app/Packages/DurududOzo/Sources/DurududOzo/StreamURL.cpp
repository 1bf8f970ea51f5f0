/*
 * Rewrites the link by text replacement, without parsing it as a URL.
 */
#include "DurududOzo/StreamURL.h"

#include <QRegularExpression>

QString StreamURL::normalizedRTSP(const QString& link)
{
    QString text = link;
    const qsizetype scheme = text.indexOf(QLatin1String("rtsps://"), 0, Qt::CaseInsensitive);
    if (scheme >= 0) {
        text.replace(scheme, 8, QStringLiteral("rtsp://"));
    }
    text.replace(QStringLiteral(":7441"), QStringLiteral(":7447"));
    static const QRegularExpression srtp(QStringLiteral("[?&]enableSrtp(=[^&]*)?"),
                                         QRegularExpression::CaseInsensitiveOption);
    text.remove(srtp);
    // Removing the first query item also takes its "?": "/a?enableSrtp&x=1" is now "/a&x=1", so
    // the first "&" becomes the "?" again.
    if (!text.contains(QLatin1Char('?'))) {
        const qsizetype ampersand = text.indexOf(QLatin1Char('&'));
        if (ampersand >= 0) {
            text[ampersand] = QLatin1Char('?');
        }
    }
    return text;
}
