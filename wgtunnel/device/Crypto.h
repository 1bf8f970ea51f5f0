#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace wg {

using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes16 = std::array<std::uint8_t, 16>;
using ByteView = std::span<const std::uint8_t>;

// The primitives of the protocol, over libsodium (Curve25519, the two
// ChaCha20-Poly1305 constructions, randomness, wiping) and OpenSSL
// (BLAKE2s hash, keyed BLAKE2s and HMAC-BLAKE2s).
class Crypto {
public:
    static constexpr std::size_t aeadTag = 16;

    // Initialises libsodium once; every other function may rely on it.
    static void init();

    // BLAKE2s-256 over the concatenated parts.
    static Bytes32 hash(std::initializer_list<ByteView> parts);
    // Keyed BLAKE2s with a 16-byte result (the protocol's MAC).
    static Bytes16 mac(ByteView key, std::initializer_list<ByteView> parts);
    // HMAC over BLAKE2s-256.
    static Bytes32 hmac(ByteView key, std::initializer_list<ByteView> parts);
    // The protocol's HKDF: up to three 32-byte outputs from a chaining key
    // and input (n = 1..3; unused outputs are left untouched).
    static void kdf(ByteView chainKey, ByteView input, Bytes32* out1, Bytes32* out2 = nullptr, Bytes32* out3 = nullptr);

    // X25519; false when the shared point is all zero.
    static bool dh(Bytes32& shared, const Bytes32& privateKey, const Bytes32& publicKey);
    static Bytes32 publicKey(const Bytes32& privateKey);
    // A fresh clamped private key.
    static Bytes32 generatePrivateKey();

    // ChaCha20-Poly1305 (IETF) with the 64-bit counter as nonce
    // (four zero bytes, then the counter little-endian). out holds
    // plain.size() + 16 bytes; out may equal plain.
    static void seal(std::uint8_t* out, const Bytes32& key, std::uint64_t counter, ByteView plain, ByteView ad);
    // False when authentication fails; out holds sealed.size() - 16 bytes.
    static bool open(std::uint8_t* out, const Bytes32& key, std::uint64_t counter, ByteView sealed, ByteView ad);

    // XChaCha20-Poly1305 with a 24-byte nonce (cookie replies).
    static void xseal(std::uint8_t* out, ByteView key, ByteView nonce24, ByteView plain, ByteView ad);
    static bool xopen(std::uint8_t* out, ByteView key, ByteView nonce24, ByteView sealed, ByteView ad);

    static void random(std::uint8_t* out, std::size_t size);
    static std::uint32_t random32();
    static void wipe(void* data, std::size_t size);
    static bool isZero(const void* data, std::size_t size);
    // Constant-time equality.
    static bool equal(const void* a, const void* b, std::size_t size);
};

} // namespace wg
