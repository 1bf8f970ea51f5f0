#include "SystemTrust.h"

#include <QFile>

#include <openssl/x509.h>

namespace SystemTrust {

QString folder()
{
    return qEnvironmentVariable("NEVREL_E2E_TRUST_DIR");
}

bool add(const QSslCertificate& authority, QString* error)
{
    if (folder().isEmpty()) {
        *error =
            QStringLiteral("no private certificate folder: run the test through in-private-network.sh (ctest does)");
        return false;
    }
    const QByteArray der = authority.toDer();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509* certificate = d2i_X509(nullptr, &bytes, der.size());
    if (!certificate) {
        *error = QStringLiteral("the certificate could not be read");
        return false;
    }
    const unsigned long hash = X509_subject_name_hash(certificate);
    X509_free(certificate);
    QFile file(QStringLiteral("%1/%2.0").arg(folder()).arg(hash, 8, 16, QLatin1Char('0')));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(authority.toPem()) < 0) {
        *error = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    return true;
}

} // namespace SystemTrust
