/*
 * Signs and verifies whole files with libsodium's detached signatures, and makes key pairs. Keys
 * and signatures enter and leave as base64. decoded() checks each one's exact byte length before
 * libsodium sees it, and MappedFile hands libsodium the file's bytes in one piece. Every entry
 * point first calls ready(), which runs sodium_init once per process.
 */
#include "Signature.h"

#include <QFile>

#include <sodium.h>

namespace update {

using namespace Qt::StringLiterals;

namespace {

bool ready()
{
    // The static is set on the first call only; sodium_init returns 1 when libsodium is already
    // initialised, so any value from 0 up counts as ready.
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

// The file's bytes, mapped rather than read: archives are hundreds of megabytes.
class MappedFile {
public:
    explicit MappedFile(const QString& path)
        : m_file(path)
    {
        // If the open fails, m_data stays nullptr, so ok() is false and error() gives the open's
        // reason.
        if (!m_file.open(QIODevice::ReadOnly))
            return;
        m_size = m_file.size();
        // QFile::map returns nullptr on failure, which ok() reports. An empty file cannot be
        // mapped, so it gets a pointer to a static zero byte with size 0, and is signed or
        // verified as zero bytes.
        static const uchar nothing = 0;
        m_data = m_size > 0 ? m_file.map(0, m_size) : &nothing;
    }
    bool ok() const { return m_data != nullptr; }
    QString error() const { return m_file.errorString(); }
    const uchar* data() const { return m_data; }
    qint64 size() const { return m_size; }

private:
    QFile m_file;
    const uchar* m_data = nullptr;
    qint64 m_size = 0;
};

QByteArray decoded(const QByteArray& base64, size_t expected)
{
    // Trimming drops the newline a key file ends with. Bad base64 or a wrong length, such as a
    // public key given where a secret key is wanted, gives an empty array, which callers treat as
    // not a key.
    const auto result = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return result && size_t(result.decoded.size()) == expected ? result.decoded : QByteArray();
}

} // namespace

KeyPair generateKeyPair()
{
    if (!ready())
        return {};
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(
        reinterpret_cast<unsigned char*>(publicKey.data()), reinterpret_cast<unsigned char*>(secretKey.data()));
    KeyPair pair{publicKey.toBase64(), secretKey.toBase64()};
    // Only the raw bytes are wiped; the base64 copy in pair goes to the caller.
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    return pair;
}

Result<QByteArray> signFile(const QString& path, const QByteArray& secretKey)
{
    QByteArray key = decoded(secretKey, crypto_sign_SECRETKEYBYTES);
    if (!ready() || key.isEmpty())
        return Failure{u"not a secret key"_s};
    const MappedFile file(path);
    if (!file.ok())
        return Failure{file.error()};
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, file.data(),
        static_cast<unsigned long long>(file.size()), reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    return signature.toBase64();
}

Result<bool> verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey)
{
    const QByteArray key = decoded(publicKey, crypto_sign_PUBLICKEYBYTES);
    const QByteArray sig = decoded(signature, crypto_sign_BYTES);
    // A malformed key or signature is a plain false, not a failure, and the file is not opened for
    // it.
    if (!ready() || key.isEmpty() || sig.isEmpty())
        return false;
    const MappedFile file(path);
    if (!file.ok())
        return Failure{file.error()};
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()), file.data(),
               static_cast<unsigned long long>(file.size()), reinterpret_cast<const unsigned char*>(key.constData()))
        == 0;
}

} // namespace update
