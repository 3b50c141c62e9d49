#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

// Detached Ed25519 signatures of update archives (libsodium). Keys and signatures travel as
// base64 text: the public key in the client's configuration, the signature beside the archive.
namespace update {

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};
KeyPair generateKeyPair();

// The signature of the file's bytes, base64.
Result<QByteArray> signFile(const QString& path, const QByteArray& secretKey);

// Whether the signature is the public key's for the file's bytes. Fails when the file cannot be
// read; a key or signature that is not even well formed does not verify.
Result<bool> verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

} // namespace update
