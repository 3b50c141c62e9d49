/*
 * Builds the string PostgreSQL stores for a SCRAM-SHA-256 password, using libsodium. The steps are
 * a random 16-byte salt, then PBKDF2-HMAC-SHA-256 over the UTF-8 password for 4096 rounds, then
 * the client and server keys as HMACs of that salted password, with StoredKey as the SHA-256 of
 * the client key. hmac() and bytes() serve saltedPassword(), which scramVerifier() calls once. The
 * password copy, the last round value and the salted password are wiped with sodium_memzero before
 * returning.
 */
#include "ScramVerifier.h"

#include <QByteArray>

#include <sodium.h>

#include <array>

namespace catalogue {

namespace {

using Digest = std::array<unsigned char, crypto_auth_hmacsha256_BYTES>;

// Streams the message into an HMAC-SHA-256 state under a key of any length, so the first rounds
// can key with the raw password and the later steps with the 32-byte salted password.
Digest hmac(const unsigned char* key, size_t keyLength, const QByteArray& message)
{
    Digest out{};
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key, keyLength);
    crypto_auth_hmacsha256_update(
        &state, reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()));
    crypto_auth_hmacsha256_final(&state, out.data());
    return out;
}

QByteArray bytes(const Digest& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size()));
}

// PBKDF2-HMAC-SHA-256 with one block: SCRAM's Hi().
Digest saltedPassword(const QByteArray& password, const QByteArray& salt, int iterations)
{
    const auto* key = reinterpret_cast<const unsigned char*>(password.constData());
    const auto keyLength = static_cast<size_t>(password.size());
    // First round: HMAC of the salt followed by the four-byte big-endian block index 1 that PBKDF2
    // appends; one block is enough because SHA-256 already gives the 32 bytes wanted.
    Digest u = hmac(key, keyLength, salt + QByteArray("\0\0\0\1", 4));
    Digest result = u;
    // Each further round hashes the previous U and XORs it into the result, so 4096 iterations
    // make 4095 more HMACs after the first.
    for (int i = 1; i < iterations; ++i) {
        u = hmac(key, keyLength, bytes(u));
        for (size_t b = 0; b < result.size(); ++b)
            result[b] ^= u[b];
    }
    sodium_memzero(u.data(), u.size());
    return result;
}

} // namespace

QString scramVerifier(const QString& password)
{
    constexpr int kIterations = 4096; // the server's own default (scram_iterations)
    // When libsodium cannot start, the result is an empty string rather than a verifier.
    if (sodium_init() < 0)
        return {};
    QByteArray salt(16, '\0');
    randombytes_buf(salt.data(), static_cast<size_t>(salt.size()));
    QByteArray plain = password.toUtf8();
    Digest salted = saltedPassword(plain, salt, kIterations);
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    const Digest clientKey = hmac(salted.data(), salted.size(), QByteArrayLiteral("Client Key"));
    Digest storedKey{};
    crypto_hash_sha256(storedKey.data(), clientKey.data(), clientKey.size());
    const Digest serverKey = hmac(salted.data(), salted.size(), QByteArrayLiteral("Server Key"));
    sodium_memzero(salted.data(), salted.size());
    // Iterations and base64 salt, then base64 StoredKey and ServerKey: the 16-byte salt gives 24
    // base64 characters and each 32-byte key gives 44.
    return QStringLiteral("SCRAM-SHA-256$%1:%2$%3:%4")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(bytes(storedKey).toBase64()),
            QString::fromLatin1(bytes(serverKey).toBase64()));
}

} // namespace catalogue
