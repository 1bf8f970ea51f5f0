/*
 * Wraps libsodium and OpenSSL behind fixed-size types. The OpenSSL algorithms are fetched once and
 * shared by hash, mac and hmac; the latter two run through runMac, and kdf is built on hmac. A
 * failing hash or mac aborts the process, while dh, open and xopen report failure through their
 * result, which callers must check.
 */
#include "device/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sodium.h>

#include <cstdlib>
#include <mutex>

namespace wg {

namespace {

// Holds the fetched algorithms for the life of the process, which spares a lookup on every hash or
// mac.
struct OpenSsl {
    EVP_MD* blake2s = nullptr;
    EVP_MAC* blakeMac = nullptr;
    EVP_MAC* hmac = nullptr;

    OpenSsl()
    {
        blake2s = EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr);
        blakeMac = EVP_MAC_fetch(nullptr, "BLAKE2SMAC", nullptr);
        hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (!blake2s || !blakeMac || !hmac)
            std::abort(); // the library cannot work at all without them
    }
};

const OpenSsl& ossl()
{
    // The language makes this initialisation thread-safe; Crypto::init() triggers it early, so a
    // missing algorithm shows at start.
    static const OpenSsl instance;
    return instance;
}

template <std::size_t N>
std::array<std::uint8_t, N> runMac(EVP_MAC* algorithm, const OSSL_PARAM* params, ByteView key,
                                   std::initializer_list<ByteView> parts)
{
    std::array<std::uint8_t, N> out{};
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(algorithm);
    std::size_t written = 0;
    // After a first failure ok stays false and the later steps are skipped. The context is freed
    // either way before the abort.
    bool ok = ctx && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1;
    for (ByteView part : parts)
        ok = ok && EVP_MAC_update(ctx, part.data(), part.size()) == 1;
    // A result of another length than N counts as failure, so a wrong size parameter cannot pass
    // unnoticed.
    ok = ok && EVP_MAC_final(ctx, out.data(), &written, out.size()) == 1 && written == N;
    EVP_MAC_CTX_free(ctx);
    if (!ok)
        std::abort();
    return out;
}

} // namespace

void Crypto::init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            std::abort();
        (void)ossl();
    });
}

// Parts are joined without separators or lengths: {"ab", "c"} and {"a", "bc"} hash alike, so
// callers must keep the split unambiguous.
Bytes32 Crypto::hash(std::initializer_list<ByteView> parts)
{
    Bytes32 out{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int written = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx, ossl().blake2s, nullptr) == 1;
    for (ByteView part : parts)
        ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &written) == 1 && written == out.size();
    EVP_MD_CTX_free(ctx);
    if (!ok)
        std::abort();
    return out;
}

Bytes16 Crypto::mac(ByteView key, std::initializer_list<ByteView> parts)
{
    // The parameter stores a pointer to size, so size has to live until runMac returns.
    std::size_t size = 16;
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
    return runMac<16>(ossl().blakeMac, params, key, parts);
}

Bytes32 Crypto::hmac(ByteView key, std::initializer_list<ByteView> parts)
{
    char digest[] = "BLAKE2S-256";
    // A length of 0 lets OpenSSL measure the string itself.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    return runMac<32>(ossl().hmac, params, key, parts);
}

void Crypto::kdf(ByteView chainKey, ByteView input, Bytes32* out1, Bytes32* out2, Bytes32* out3)
{
    // Extract step. Both inputs are used up here, before an output is written, so out1 may be the
    // chaining key itself.
    Bytes32 prk = hmac(chainKey, {input});
    const std::uint8_t one = 1;
    Bytes32 t1 = hmac(prk, {ByteView(&one, 1)});
    if (out1)
        *out1 = t1;
    // Each output feeds the next: T1 = HMAC(prk, 1), T2 = HMAC(prk, T1 then 2), T3 = HMAC(prk, T2
    // then 3). T2 is therefore computed for out3 even when out2 is null.
    if (out2 || out3) {
        const std::uint8_t two = 2;
        Bytes32 t2 = hmac(prk, {t1, ByteView(&two, 1)});
        if (out2)
            *out2 = t2;
        if (out3) {
            const std::uint8_t three = 3;
            *out3 = hmac(prk, {t2, ByteView(&three, 1)});
        }
        wipe(t2.data(), t2.size());
    }
    wipe(prk.data(), prk.size());
    wipe(t1.data(), t1.size());
}

bool Crypto::dh(Bytes32& shared, const Bytes32& privateKey, const Bytes32& publicKey)
{
    return crypto_scalarmult(shared.data(), privateKey.data(), publicKey.data()) == 0;
}

Bytes32 Crypto::publicKey(const Bytes32& privateKey)
{
    Bytes32 out{};
    crypto_scalarmult_base(out.data(), privateKey.data());
    return out;
}

Bytes32 Crypto::generatePrivateKey()
{
    Bytes32 key{};
    random(key.data(), key.size());
    // Clears the low three bits, so 255 becomes 248; the last byte loses its top bit and gains the
    // next, so 255 becomes 127 and 0 becomes 64.
    key[0] &= 248;
    key[31] = static_cast<std::uint8_t>((key[31] & 127) | 64);
    return key;
}

namespace {
// Counter 0x0102 gives byte 4 = 0x02, byte 5 = 0x01 and zeros elsewhere.
void counterNonce(std::uint8_t nonce[12], std::uint64_t counter)
{
    for (int i = 0; i < 4; ++i)
        nonce[i] = 0;
    for (int i = 0; i < 8; ++i)
        nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
}
} // namespace

// The 16-byte tag follows the ciphertext in out. A counter must not be used twice with one key, or
// the cipher loses its secrecy.
void Crypto::seal(std::uint8_t* out, const Bytes32& key, std::uint64_t counter, ByteView plain, ByteView ad)
{
    std::uint8_t nonce[12];
    counterNonce(nonce, counter);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out, &written, plain.data(), plain.size(), ad.data(), ad.size(), nullptr,
                                              nonce, key.data());
}

bool Crypto::open(std::uint8_t* out, const Bytes32& key, std::uint64_t counter, ByteView sealed, ByteView ad)
{
    // Exactly 16 bytes is valid: a tag over an empty plaintext.
    if (sealed.size() < aeadTag)
        return false;
    std::uint8_t nonce[12];
    counterNonce(nonce, counter);
    unsigned long long written = 0;
    return crypto_aead_chacha20poly1305_ietf_decrypt(out, &written, nullptr, sealed.data(), sealed.size(), ad.data(),
                                                     ad.size(), nonce, key.data()) == 0;
}

// The views carry no fixed size and are not checked here: key must have 32 bytes and nonce24 must
// have 24.
void Crypto::xseal(std::uint8_t* out, ByteView key, ByteView nonce24, ByteView plain, ByteView ad)
{
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out, &written, plain.data(), plain.size(), ad.data(), ad.size(), nullptr,
                                               nonce24.data(), key.data());
}

bool Crypto::xopen(std::uint8_t* out, ByteView key, ByteView nonce24, ByteView sealed, ByteView ad)
{
    if (sealed.size() < aeadTag)
        return false;
    unsigned long long written = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &written, nullptr, sealed.data(), sealed.size(), ad.data(),
                                                      ad.size(), nonce24.data(), key.data()) == 0;
}

void Crypto::random(std::uint8_t* out, std::size_t size)
{
    randombytes_buf(out, size);
}

std::uint32_t Crypto::random32()
{
    return randombytes_random();
}

void Crypto::wipe(void* data, std::size_t size)
{
    // Unlike a plain memset before the end of a lifetime, this call is not optimised away.
    sodium_memzero(data, size);
}

bool Crypto::isZero(const void* data, std::size_t size)
{
    return sodium_is_zero(static_cast<const unsigned char*>(data), size) == 1;
}

bool Crypto::equal(const void* a, const void* b, std::size_t size)
{
    return sodium_memcmp(a, b, size) == 0;
}

} // namespace wg
