#include "DurududOzo/CertificatePinning.h"

#include <QCryptographicHash>

QString CertificatePinning::fingerprint(QByteArrayView der)
{
    const QByteArray digest = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

PinDecision CertificatePinning::decide(const QString& presented, const std::optional<QString>& pinned)
{
    if (!pinned) {
        return PinDecision::trustAndRemember(presented);
    }
    return *pinned == presented ? PinDecision::trust() : PinDecision::reject();
}
