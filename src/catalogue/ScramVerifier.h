#pragma once

#include <QString>

namespace catalogue {

// What a PostgreSQL server keeps for a role's password under SCRAM-SHA-256 (RFC 7677, in the form
// the server stores: "SCRAM-SHA-256$4096:salt$StoredKey:ServerKey"), made here from a random salt,
// so that the password itself never reaches the server. The password is taken as it stands (the
// secrets given here are base64url, which SASLprep leaves alone).
QString scramVerifier(const QString& password);

} // namespace catalogue
