#pragma once

#include <QSslCertificate>
#include <QString>

// The system certificate folder of the test's private mount namespace (see
// in-private-network.sh): certificates placed there are trusted by every
// program the test starts, as if the system trusted them.
namespace SystemTrust {

// The folder, when the test runs inside that namespace.
QString folder();

// Adds a certificate authority under its OpenSSL subject-hash name; false
// with a reason in `error`.
bool add(const QSslCertificate& authority, QString* error);

} // namespace SystemTrust
