#pragma once

#include "Services/Update/UpdateError.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The two checks a downloaded package passes before anything is unpacked:
// its SHA-256 digest against the manifest (any letter case), then its
// Ed25519 signature against the build's public key.
class UpdateVerifier {
public:
    // Lower-case hexadecimal SHA-256 of the bytes.
    static QString sha256Hex(const QByteArray& data);

    // Nothing when the package passes both checks.
    static std::optional<UpdateError> verify(const QByteArray& data, const QString& expectedSha256,
                                             const QString& signatureBase64, const QString& publicKeyBase64);
};
