#pragma once

#include "platform/Result.h"

#include <QString>

// Stored passwords are Argon2id hashes. Rows written before hashing hold the plain password;
// they still verify and are upgraded by the sign-in.
namespace passwords {

// Fails only when the library cannot start or the memory for hashing is not there.
Result<QString> hash(const QString& password);
bool isHash(const QString& stored);
// Trailing blanks are insignificant, as they are for the catalogue's text equality.
bool verify(const QString& stored, const QString& typed);
// The length of a password without its trailing blanks: what the length rules count.
qsizetype significantLength(const QString& password);
// The text without its trailing blanks, in UTF-8: what a hash or a secret is made of.
QByteArray significantUtf8(const QString& text);

} // namespace passwords
