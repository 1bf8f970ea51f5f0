/*
 * Breaks a colon-separated fingerprint into rows of equal length.
 */
#include "Services/Console/FingerprintText.h"

#include <QStringList>

QString FingerprintText::lines(const QString& fingerprint)
{
    const QStringList pairs = fingerprint.split(QLatin1Char(':'));
    if (pairs.size() <= pairsPerLine) {
        return fingerprint;
    }
    QStringList rows;
    // For 32 pairs the rows start at 0, 8, 16 and 24; a shorter last row is kept.
    for (qsizetype start = 0; start < pairs.size(); start += pairsPerLine) {
        rows.append(pairs.mid(start, pairsPerLine).join(QLatin1Char(':')));
    }
    return rows.join(QLatin1Char('\n'));
}
