/*
 * Hashes and verifies the stored passwords with libsodium's Argon2id string format, accepting
 * older plain values as they are. Trailing spaces are cut before anything is hashed, compared or
 * counted.
 */
#include "PasswordHash.h"

#include <sodium.h>

namespace passwords {

namespace {

QStringView withoutTrailingBlanks(const QString& text)
{
    qsizetype end = text.size();
    // Only spaces count as blanks; a trailing tab or newline is kept.
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    return QStringView(text).left(end);
}

bool initialise()
{
    // sodium_init runs once, on the first call; its result is kept for every later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

Result<QString> hash(const QString& password)
{
    if (!initialise())
        return Failure{QStringLiteral("libsodium could not be initialised")};
    const QByteArray plain = significantUtf8(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.constData(), static_cast<unsigned long long>(plain.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return Failure{QStringLiteral("out of memory while hashing a password")};
    // The encoded hash holds only ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored)
{
    // Only the Argon2id prefix counts; any other value, hash or not, is treated as a plain
    // password.
    return stored.startsWith(QLatin1StringView(crypto_pwhash_argon2id_STRPREFIX));
}

bool verify(const QString& stored, const QString& typed)
{
    if (!isHash(stored))
        return significantUtf8(stored) == significantUtf8(typed);
    if (!initialise())
        return false;
    const QByteArray hashed = stored.toLatin1();
    const QByteArray plain = significantUtf8(typed);
    return crypto_pwhash_str_verify(
               hashed.constData(), plain.constData(), static_cast<unsigned long long>(plain.size()))
        == 0;
}

QByteArray significantUtf8(const QString& text)
{
    return withoutTrailingBlanks(text).toUtf8();
}

qsizetype significantLength(const QString& password)
{
    return withoutTrailingBlanks(password).size();
}

} // namespace passwords
