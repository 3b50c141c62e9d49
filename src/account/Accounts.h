#pragma once

#include "platform/Result.h"
#include "qjhs.h"

#include <QString>

#include <optional>

// The accounts of the catalogue: signing in, registering, changing a password and the level.
// Each runs the statements its window has always sent; the catalogue must be open. With per-user
// accounts (catalogue/accounts) signing in, registering and a new password go the servers' way
// (PerUserAccounts.h); the statements are the same.
namespace accounts {

struct Account {
    QString name;
    // The row's stored password value.
    QString storedPassword;
};

// Whether the pair the settings store saved (name and stored value) still names an account.
Result<bool> savedPairMatches(qjhs::Session& session, const QString& user, const QString& storedPassword);

// Looks the account up by name and verifies the typed password; nothing when they do not match.
// A row that still holds a plain password is rewritten with its hash.
Result<std::optional<Account>> signIn(qjhs::Session& session, const QString& name, const QString& typedPassword);

// Whether the catalogue holds any account at all.
Result<bool> anyAccount(qjhs::Session& session);

enum class Registration { Created, NameTaken };
// Adds the account with level 1. The session's UserPassword becomes the stored hash.
Result<Registration> registerAccount(qjhs::Session& session, const QString& name, const QString& password);

// Whether the typed password is the signed-in user's.
bool isOwnPassword(const qjhs::Session& session, const QString& typedPassword);

// Replaces the signed-in user's password, found by the session's name and stored value. False
// when that row is gone (changed meanwhile by another client) or cannot be read.
Result<bool> changePassword(qjhs::Session& session, const QString& newPassword);

// The signed-in user's level as stored, or nothing when the account has no row.
Result<std::optional<QString>> level(qjhs::Session& session);

// Raises the signed-in user's level in one statement, so that concurrent raises all count.
Outcome raiseLevel(qjhs::Session& session, int points);

} // namespace accounts
