#pragma once

#include "Accounts.h"

// The account service on a per-user catalogue: an account signs in by connecting as its own login
// role with its secret, which the server checks; registration and a new password reach the server
// as SCRAM verifiers alone. Accounts.cpp hands its calls here when the deployment says so.
namespace accounts::peruser {

// Told when an account of the shared catalogue this was has met too many wrong passwords.
inline const QString kTooManyTries = QStringLiteral("密码错误次数过多，请十五分钟后再试！");

// The account's login role on both servers (catalogue::peruser::Roles).
QString loginRole(const QString& name);

// Nothing when the catalogue refuses the name and password (while the registrar still reaches it).
// An account of the shared catalogue this one was is moved over by its old password.
Result<std::optional<Account>> signIn(qjhs::Session& session, const QString& name, const QString& typedPassword);
Result<bool> savedPairMatches(qjhs::Session& session, const QString& user, const QString& secret);
Result<Registration> registerAccount(qjhs::Session& session, const QString& name, const QString& password);
Result<bool> changePassword(qjhs::Session& session, const QString& newPassword);
bool isOwnPassword(const qjhs::Session& session, const QString& typedPassword);

} // namespace accounts::peruser
