#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A fresh self-signed server certificate (EC P-256, valid for 127.0.0.1 and
// localhost) made in memory for loopback TLS tests. Every call gives a new
// key, so two certificates never share a fingerprint.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    static TestCertificate generate(const QString& commonName = QStringLiteral("console.test"));

    QByteArray der() const { return certificate.toDer(); }
};
