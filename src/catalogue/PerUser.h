#pragma once

#include "Connection.h"
#include "platform/Result.h"

#include <QString>

#include <optional>

// A per-user catalogue: each account is a PostgreSQL login role, a member of the catalogue's
// group role, and row-level security makes the client's unchanged statements return and change
// only what that account may. Registration runs through one function that the registrar role may
// call, which a role with CREATEROLE alone owns.
namespace catalogue::peruser {

// The roles of one catalogue. They are named after the database, since roles belong to the whole
// server and several catalogues may share one: "q" and 8 hex digits of md5(database), then "_"
// and what the role is for ("people", "maker", "store", "sync"), or md5 of the account's name
// (without trailing blanks, UTF-8). The server names them the same way (quillory_role()).
struct Roles {
    explicit Roles(const QString& database);
    // The FTP server's: it reads an account's login, store key and Unix user.
    QString store() const { return m_prefix + QStringLiteral("_store"); }
    // quillory-store-sync's: it reads who files what, and the accounts' Unix users.
    QString sync() const { return m_prefix + QStringLiteral("_sync"); }
    QString account(const QString& name) const;

private:
    QString m_prefix;
};

// For the catalogue's owner (quillory --init-catalogue): makes the roles, functions and policies,
// or brings them up to date, and makes the registrar role with this password (only its SCRAM
// verifier reaches the server, as a bound value). A catalogue with shared accounts keeps its rows:
// its accounts keep their names, folders and files. The owner needs CREATEROLE.
Outcome setUp(Connection& owner, const QString& registrar, const QString& registrarPassword);

// What the two servers keep of an account's secret: the catalogue's SCRAM verifier, and the
// store's key, hex SHA-256 of the secret (the secret is a salted Argon2id hash already).
struct Verifiers {
    QString catalogue;
    QString store;
    static Verifiers of(const QString& secret);
};

enum class Registration { Created, NameTaken };
// On a connection as the registrar: adds the account.
Result<Registration> registerAccount(Connection& registrar, const QString& name, const Verifiers& verifiers);

// On a connection as the account: gives it a new secret on both servers at once.
Outcome changeSecret(Connection& account, const Verifiers& verifiers);

// Moving an account of a shared catalogue over, on the registrar's connection: the typed password
// goes sealed to the checker's public key (empty when no checker has published one); the request
// is nothing when no account of that name waits to be moved; its outcome is "waiting", "moved",
// "refused" or "too many" (wrong tries).
Result<QString> checkerKey(Connection& registrar);
Result<std::optional<QString>> askMoveOver(
    Connection& registrar, const QString& name, const QString& sealedPassword, const Verifiers& verifiers);
Result<QString> moveOverOutcome(Connection& registrar, const QString& request);

} // namespace catalogue::peruser
