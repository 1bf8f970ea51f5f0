#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds update packages for tests: compressed tars made in memory, signed
// with a key pair made at test time.
namespace UpdatePackageKit {

struct Entry {
    enum class Kind { File, Directory, Link };
    Kind kind = Kind::File;
    QString path;
    QByteArray contents; // File: bytes; Link: target
    int mode = 0644;

    static Entry file(QString path, QByteArray contents, int mode = 0644)
    {
        return {Kind::File, std::move(path), std::move(contents), mode};
    }
    static Entry link(QString path, QByteArray target)
    {
        return {Kind::Link, std::move(path), std::move(target), 0777};
    }
};

QByteArray tarGz(const QList<Entry>& entries);

// A well-formed package of a build: bin/nevrel and the identity file.
QByteArray package(const QString& applicationId, qint64 build, const QString& identifier);

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
    static KeyPair generate();
    QString publicBase64() const { return QString::fromLatin1(publicKey.toBase64()); }
    QString sign(const QByteArray& data) const; // base64
};

} // namespace UpdatePackageKit
