#pragma once

#include "TestCertificate.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QString>

// A certificate authority made in memory for loopback TLS tests whose client
// checks the server's chain: the test trusts `certificate` as its only root
// and serves a certificate that `issue` signed.
class TestCertificateAuthority {
public:
    static TestCertificateAuthority generate(const QString& commonName = QStringLiteral("Nevrel Test CA"));

    const QSslCertificate& certificate() const { return m_certificate; }
    // A server certificate for 127.0.0.1 and localhost, signed by this
    // authority.
    TestCertificate issue(const QString& commonName = QStringLiteral("relay.test")) const;

private:
    QSslCertificate m_certificate;
    QByteArray m_keyPem;
};
