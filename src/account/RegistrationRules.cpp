#include "RegistrationRules.h"

#include "PasswordHash.h"

#include <QStringEncoder>

#include <iconv.h>

namespace registration {

namespace {

QByteArray toGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    if (encoder.isValid()) {
        QByteArray bytes = encoder.encode(text);
        return encoder.hasError() ? QByteArray("?") : bytes;
    }
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QByteArray("?");
    QByteArray in = text.toUtf8();
    QByteArray out(16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = size_t(in.size());
    size_t outLeft = size_t(out.size());
    const size_t converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (converted == size_t(-1))
        return QByteArray("?");
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

} // namespace

bool firstCharacterIsDoubleByte(const QString& account)
{
    if (account.isEmpty())
        return false;
    const qsizetype length = account.at(0).isHighSurrogate() && account.size() > 1 ? 2 : 1;
    const QByteArray bytes = toGbk(account.left(length));
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes.at(0)) >= 0x80;
}

bool acceptable(const QString& account, const QString& password, const QString& passwordAgain)
{
    return !account.isEmpty() && !password.isEmpty() && !passwordAgain.isEmpty() && !firstCharacterIsDoubleByte(account)
        && passwords::significantLength(passwordAgain) >= 6 && passwordAgain == password;
}

} // namespace registration
