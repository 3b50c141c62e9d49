/*
 * Checks a new account's name and two passwords against the registration rules in a fixed order
 * and reports the first rule broken; acceptable() is simply refusal() finding none.
 */
#include "RegistrationRules.h"

#include "PasswordHash.h"
#include "platform/TextCodec.h"

namespace registration {

bool firstCharacterIsDoubleByte(const QString& account)
{
    if (account.isEmpty())
        return false;
    // A character outside the Basic Multilingual Plane takes two UTF-16 units (a high surrogate,
    // then a low one), so both go to the encoder together.
    const qsizetype length = account.at(0).isHighSurrogate() && account.size() > 1 ? 2 : 1;
    // A character GBK cannot encode becomes "?", as the code page conversion makes it.
    const QByteArray bytes = platform::encode(account.left(length), "GBK").value_or(QByteArray("?"));
    // A one-byte character such as "a" gives one byte and counts as single-byte.
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes.at(0)) >= 0x80;
}

std::optional<Refusal> refusal(const QString& account, const QString& password, const QString& passwordAgain)
{
    if (account.isEmpty() || password.isEmpty() || passwordAgain.isEmpty())
        return Refusal::Empty;
    if (firstCharacterIsDoubleByte(account))
        return Refusal::DoubleByteName;
    // Only passwordAgain is measured, and before the two are compared, so a short pair that also
    // differs is refused as TooSimple, not Mismatch.
    if (passwords::significantLength(passwordAgain) < 6)
        return Refusal::TooSimple;
    if (passwordAgain != password)
        return Refusal::Mismatch;
    return std::nullopt;
}

bool acceptable(const QString& account, const QString& password, const QString& passwordAgain)
{
    return !refusal(account, password, passwordAgain);
}

} // namespace registration
