/*
 * Creates a certificate authority and issues server certificates that chain to it. Both kinds
 * start from the same unsigned certificate, then get an issuer name, their extensions and finally
 * a signature: the authority signs itself with its own key, a server certificate is signed with
 * the authority's. The authority keeps its certificate as a Qt object and its key as PEM, and
 * issuing reads both back into OpenSSL form. Failed checks throw, naming the step.
 */
#include "TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// These deleters let unique_ptr own OpenSSL objects, so they are also released when a check
// throws.
struct FreeKey {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct FreeCert {
    void operator()(X509* p) const { X509_free(p); }
};
struct FreeBio {
    void operator()(BIO* p) const { BIO_free_all(p); }
};
struct FreeExtension {
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Cert = std::unique_ptr<X509, FreeCert>;
using Bio = std::unique_ptr<BIO, FreeBio>;

void check(bool ok, const char* step)
{
    if (!ok) {
        throw std::runtime_error(std::string("test certificate authority: ") + step);
    }
}

// Copies the bytes out, because the memory behind the pointer goes away with the BIO.
QByteArray drain(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(length));
}

QByteArray certificatePem(X509* cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
    return drain(bio.get());
}

QByteArray keyPem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher or passphrase is given, so the key is written unencrypted and can be read back
    // without a prompt.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
    return drain(bio.get());
}

Key readKey(const QByteArray& pem)
{
    // The BIO reads directly from the array without copying it, so the PEM has to stay alive until
    // parsing is done.
    Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "reading the authority's key");
    return key;
}

Cert readCertificate(const QByteArray& pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "reading the authority's certificate");
    return cert;
}

// The issuer and subject passed to the context are what identifier extensions are computed from;
// for a self-signed certificate both are the same object. The value is parsed in OpenSSL's
// configuration syntax, where a "critical," prefix marks the extension critical, and it doubles as
// the error text.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, FreeExtension> extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(extension && X509_add_ext(cert, extension.get(), -1) == 1, value);
}

// An unsigned certificate for `key` with a random serial, valid from an hour
// ago for a week.
Cert newCertificate(EVP_PKEY* key, const QString& commonName)
{
    // The issuer is left unset, so the caller has to add it, and any extensions, before signing.
    Cert cert(X509_new());
    // The version field counts from zero: 2 stands for v3, which extensions need.
    check(cert && X509_set_version(cert.get(), 2) == 1, "a new certificate");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "a serial number");
    // Keeps the serial positive, as its top bit would otherwise call for an extra byte in DER.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    // Writes into the certificate's own serial field, so the number is only a temporary.
    check(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())), "a serial number");
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    check(X509_set_pubkey(cert.get(), key) == 1, "the public key");
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), static_cast<int>(cn.size()), -1,
                               0);
    return cert;
}

} // namespace

TestCertificateAuthority TestCertificateAuthority::generate(const QString& commonName)
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "the authority's key");
    Cert cert = newCertificate(key.get(), commonName);
    // Naming itself as issuer makes this a root. The subject must already be set, which creating
    // the certificate has done.
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1, "the issuer");
    // Marks the certificate as one that may issue others; verifiers reject a chain whose issuer
    // lacks this.
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    // Limits the key to signing certificates and revocation lists.
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Derived from the public key, so the key must be set first. Issued certificates later point
    // back to this identifier.
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing the authority");

    TestCertificateAuthority authority;
    authority.m_certificate = QSslCertificate(certificatePem(cert.get()), QSsl::Pem);
    authority.m_keyPem = keyPem(key.get());
    check(!authority.m_certificate.isNull(), "Qt reading the authority");
    return authority;
}

TestCertificate TestCertificateAuthority::issue(const QString& commonName) const
{
    // Parsed afresh on each call, so issuing leaves the authority unchanged and can be repeated;
    // each call makes a new server key.
    const Key issuerKey = readKey(m_keyPem);
    const Cert issuer = readCertificate(m_certificate.toPem());
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "the server's key");
    Cert cert = newCertificate(key.get(), commonName);
    // Verifiers link the chain by name, so this has to equal the authority's subject exactly.
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer.get())) == 1, "the issuer");
    // A server certificate must not be able to issue further certificates.
    addExtension(cert.get(), issuer.get(), NID_basic_constraints, "critical,CA:FALSE");
    // Restricts its use to the server side of TLS.
    addExtension(cert.get(), issuer.get(), NID_ext_key_usage, "serverAuth");
    // Covers connections by loopback address as well as by name, whatever common name was asked
    // for.
    addExtension(cert.get(), issuer.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Copies the authority's subject key identifier, which is why the authority is passed as
    // issuer and carries that extension.
    addExtension(cert.get(), issuer.get(), NID_authority_key_identifier, "keyid");
    // Signed with the authority's key, not the new one; this is what lets a client trusting the
    // authority accept the certificate.
    check(X509_sign(cert.get(), issuerKey.get(), EVP_sha256()) > 0, "signing the server certificate");

    TestCertificate result;
    result.certificate = QSslCertificate(certificatePem(cert.get()), QSsl::Pem);
    // The server's own key goes with its certificate; the authority's key is not handed out.
    result.key = QSslKey(keyPem(key.get()), QSsl::Ec, QSsl::Pem);
    check(!result.certificate.isNull() && !result.key.isNull(), "Qt reading the server certificate");
    return result;
}
