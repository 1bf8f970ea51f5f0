/*
 * Builds a self-signed certificate with OpenSSL and hands it over as Qt objects. The fields and
 * extensions are filled in first, the signature is made over them last, and the result crosses to
 * Qt as PEM text in memory. Checked steps throw on failure, and owning pointers release the
 * OpenSSL objects on the way out.
 */
#include "TestCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

// The free function is a template argument, so the deleter holds no state and one template serves
// each OpenSSL type.
template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

static void require(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

static QByteArray bioBytes(BIO* bio)
{
    // The pointer refers to memory the BIO owns, so the bytes are copied out before it is freed.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(length));
}

TestCertificate TestCertificate::generate(const QString& commonName)
{
    OpenSslPtr<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation failed");

    OpenSslPtr<X509, X509_free> cert(X509_new());
    require(cert != nullptr, "X509_new failed");
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    require(X509_set_version(cert.get(), 2) == 1, "version");

    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clears the top bit, so the serial stays positive and within 16 bytes: a first byte of 0xff
    // becomes 0x7f. With the bit set, DER would need an extra leading zero byte.
    serial[0] &= 0x7f;
    OpenSslPtr<BIGNUM, BN_free> serialNumber(BN_bin2bn(serial, sizeof serial, nullptr));
    require(serialNumber && BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(cert.get())), "serial");

    // Starting an hour back tolerates a clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    require(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");

    // This name belongs to the certificate, so it is edited in place and not freed here.
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()),
                               static_cast<int>(cn.size()), -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate requires; it has to
    // follow the common name entry.
    require(X509_set_issuer_name(cert.get(), name) == 1, "issuer");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients match the address or host they connect to against these entries, so the common name
    // need not be a real host.
    OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free> san(
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
    require(san && X509_add_ext(cert.get(), san.get(), -1) == 1, "subject alt name");

    // Returns the signature's length, hence the test for more than zero. Changing a signed field
    // after this would invalidate the signature.
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    OpenSslPtr<BIO, BIO_free_all> certBio(BIO_new(BIO_s_mem()));
    OpenSslPtr<BIO, BIO_free_all> keyBio(BIO_new(BIO_s_mem()));
    require(certBio && keyBio, "BIO_new");
    require(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "certificate PEM");
    require(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");

    TestCertificate result;
    result.certificate = QSslCertificate(bioBytes(certBio.get()), QSsl::Pem);
    result.key = QSslKey(bioBytes(keyBio.get()), QSsl::Ec, QSsl::Pem);
    require(!result.certificate.isNull() && !result.key.isNull(), "Qt could not read the generated PEM");
    return result;
}
