/*
 * Judges a package held in memory. The digest is compared first, then key and signature are
 * decoded and the signature is checked over the package bytes themselves, not over the digest. The
 * first failing step decides the error, and an empty result means success.
 */
#include "Services/Update/UpdateVerifier.h"

#include <sodium.h>

namespace {

// Strict base64: the standard alphabet with padding, nothing else.
std::optional<QByteArray> decodeBase64(const QString& text)
{
    // Characters outside Latin-1 become '?', which is not in the base64 alphabet and so ends the
    // decoding.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.isEmpty()) {
        return std::nullopt;
    }
    return *decoded;
}

} // namespace

QString UpdateVerifier::sha256Hex(const QByteArray& data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<unsigned long long>(data.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

std::optional<UpdateError> UpdateVerifier::verify(const QByteArray& data, const QString& expectedSha256,
                                                  const QString& signatureBase64, const QString& publicKeyBase64)
{
    // sodium_init returns 1 when it has already run, so repeated calls are fine; a negative value
    // alone is a failure.
    if (sodium_init() < 0) {
        return UpdateError::installFailed(QStringLiteral("Kryptobibliothek nicht verfügbar."));
    }
    if (sha256Hex(data).compare(expectedSha256.trimmed(), Qt::CaseInsensitive) != 0) {
        return UpdateError::of(UpdateErrorKind::ChecksumMismatch);
    }
    const auto key = decodeBase64(publicKeyBase64);
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) {
        return UpdateError::of(UpdateErrorKind::InvalidPublicKey);
    }
    const auto signature = decodeBase64(signatureBase64);
    // crypto_sign_verify_detached gets bare pointers and reads 64 signature and 32 key bytes, so
    // both lengths must be tested before the call.
    if (!signature || signature->size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
                                    reinterpret_cast<const unsigned char*>(data.constData()),
                                    static_cast<unsigned long long>(data.size()),
                                    reinterpret_cast<const unsigned char*>(key->constData())) != 0) {
        return UpdateError::of(UpdateErrorKind::SignatureInvalid);
    }
    return std::nullopt;
}
