/*
 * Derives an account's server secret from its name and typed password alone, so any client given
 * the same pair computes the same string. The salt is a BLAKE2b digest of a fixed prefix plus the
 * name, the key is Argon2id over the password, and the result is returned as unpadded base64url
 * text.
 */
#include "AccountSecret.h"

#include "PasswordHash.h"

#include <sodium.h>

namespace accounts {

Result<QString> secretFor(const QString& account, const QString& password)
{
    if (sodium_init() < 0)
        return Failure{QStringLiteral("libsodium could not be initialised")};
    // Both inputs lose their trailing blanks first, so "ann " and "ann" give one salt and one
    // secret.
    const QByteArray saltInput = "quillory-account-v1:" + passwords::significantUtf8(account);
    unsigned char salt[crypto_pwhash_SALTBYTES];
    static_assert(crypto_pwhash_SALTBYTES == 16, "the salt is 16 bytes of BLAKE2b");
    crypto_generichash(salt, sizeof salt, reinterpret_cast<const unsigned char*>(saltInput.constData()),
        static_cast<unsigned long long>(saltInput.size()), nullptr, 0);
    const QByteArray plain = passwords::significantUtf8(password);
    unsigned char key[32];
    if (crypto_pwhash(key, sizeof key, plain.constData(), static_cast<unsigned long long>(plain.size()), salt,
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return Failure{QStringLiteral("out of memory while deriving an account's secret")};
    // The macro's length counts the terminating NUL; 32 bytes take 43 characters plus that NUL.
    char text[sodium_base64_ENCODED_LEN(sizeof key, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, key, sizeof key, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The raw key is wiped once it has been encoded.
    sodium_memzero(key, sizeof key);
    return QString::fromLatin1(text);
}

} // namespace accounts
