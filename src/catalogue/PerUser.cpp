/*
 * Derives on the client the role names and secret verifiers that the server's functions expect,
 * and calls those functions with bound values over a given connection. setUp needs the owner's
 * connection and must run before the registrar calls registerAccount, checkerKey, askMoveOver and
 * moveOverOutcome. changeSecret runs on the account's own connection. Each call's one text result
 * is read here, and a failed call passes its reason on.
 */
#include "PerUser.h"

#include "BoundCall.h"
#include "PerUserStatements.h"
#include "Schema.h"
#include "ScramVerifier.h"
#include "Statements.h"

#include <QCryptographicHash>
#include <QStringList>

namespace catalogue::peruser {

using namespace Qt::StringLiterals;

namespace {

QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// Must give the same prefix as the server's quillory_role, which also takes the first 8 hex digits
// of md5 of the database name.
Roles::Roles(const QString& database)
    : m_prefix(u"q"_s + md5Hex(database.toUtf8()).left(8))
{
}

QString Roles::account(const QString& name) const
{
    // Trailing blanks go, as the server's rtrim drops them, so "ann" and "ann  " name one role.
    // With 32 hex digits the name is 42 characters long, within PostgreSQL's 63-byte limit.
    return m_prefix + u"_"_s + md5Hex(statements::withoutTrailingBlanks(name).toUtf8());
}

Verifiers Verifiers::of(const QString& secret)
{
    // toHex gives 64 lowercase hex digits, the form that quillory_register and
    // quillory_change_secret check for.
    return {scramVerifier(secret),
        QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex())};
}

Outcome setUp(Connection& owner, const QString& registrar, const QString& registrarPassword)
{
    if (owner.dialect() != Dialect::Postgres)
        return Failure{u"accounts=per-user needs a PostgreSQL catalogue"_s};
    if (registrar.isEmpty() || registrarPassword.isEmpty())
        return Failure{u"accounts=per-user needs catalogue/registrar and catalogue/registrarPassword"_s};
    QSqlDatabase db = owner.database();
    if (Outcome made = inOneTransaction(db, setUpStatements()); !made)
        return Failure{u"the per-user catalogue could not be set up: "_s + made.failure().reason};
    // quillory_set_registrar exists only once the statements above have run, and only the verifier
    // is sent, never the password.
    const Result<QString> registrarMade = callWithBoundValues(
        owner, "SELECT quillory_set_registrar($1, $2)", {registrar, scramVerifier(registrarPassword)});
    if (!registrarMade)
        return Failure{u"the registrar role could not be made: "_s + registrarMade.failure().reason};
    return {};
}

Result<Registration> registerAccount(Connection& registrar, const QString& name, const Verifiers& verifiers)
{
    const Result<QString> made = callWithBoundValues(
        registrar, "SELECT quillory_register($1, $2, $3)", {name, verifiers.catalogue, verifiers.store});
    if (!made)
        return made.failure();
    if (*made == u"taken")
        return Registration::NameTaken;
    if (*made == u"created")
        return Registration::Created;
    // Any answer other than the two that quillory_register returns ends as a failure carrying that
    // text.
    return Failure{u"the catalogue answered the registration with "_s + *made};
}

Outcome changeSecret(Connection& account, const Verifiers& verifiers)
{
    const Result<QString> changed
        = callWithBoundValues(account, "SELECT quillory_change_secret($1, $2)", {verifiers.catalogue, verifiers.store});
    if (!changed)
        return changed.failure();
    return {};
}

Result<QString> checkerKey(Connection& registrar)
{
    return callWithBoundValues(registrar, "SELECT quillory_checker_key()", {});
}

Result<std::optional<QString>> askMoveOver(
    Connection& registrar, const QString& name, const QString& sealedPassword, const Verifiers& verifiers)
{
    const Result<QString> asked = callWithBoundValues(registrar, "SELECT quillory_ask_move_over($1, $2, $3, $4)",
        {name, sealedPassword, verifiers.catalogue, verifiers.store});
    if (!asked)
        return asked.failure();
    // The server returns NULL when no account of that name waits to be moved, and that arrives
    // here as empty text.
    return asked->isEmpty() ? std::optional<QString>() : std::optional<QString>(*asked);
}

Result<QString> moveOverOutcome(Connection& registrar, const QString& request)
{
    return callWithBoundValues(registrar, "SELECT quillory_move_over_outcome($1)", {request});
}

} // namespace catalogue::peruser
