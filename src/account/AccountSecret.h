#pragma once

#include "platform/Result.h"

#include <QString>

namespace accounts {

// The secret of an account on a per-user deployment: its password for the catalogue's login role
// and for the FTP server, derived from the account's name and typed password so that no server
// ever receives the password, and the same from every client and tool:
//   base64url without padding of Argon2id (32 bytes, libsodium's crypto_pwhash, interactive limits:
//   2 passes over 64 MiB, one lane) of the password, salted with the first 16 bytes of BLAKE2b
//   ("quillory-account-v1:" + name), name and password in UTF-8 without trailing blanks (the
//   catalogue has always compared both without them).
// Fails only when the library cannot start or the memory for hashing is not there.
Result<QString> secretFor(const QString& account, const QString& password);

} // namespace accounts
