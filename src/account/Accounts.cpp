/*
 * Runs the account operations of the shared catalogue through recordsets on the session's
 * connection. Signing in, the saved-pair check, registration, the own-password test and a password
 * change go to the per-user variant when Configuration::perUserAccounts() is set; anyAccount,
 * level and raiseLevel always run here. Lookups record eof() before asking status(), so a failed
 * open is returned as a failure and not as "no row".
 */
#include "Accounts.h"

#include "PasswordHash.h"
#include "PerUserAccounts.h"
#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"
#include "platform/Configuration.h"
#include "platform/Logging.h"

namespace accounts {

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;
using platform::Configuration;

// The stored value is compared as stored, so a saved hash matches only a row that still holds that
// very hash.
Result<bool> savedPairMatches(qjhs::Session& session, const QString& user, const QString& storedPassword)
{
    if (Configuration::perUserAccounts())
        return peruser::savedPairMatches(session, user, storedPassword);
    Recordset rs;
    rs.open(statements::signIn(user, storedPassword), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    const bool found = !rs.eof();
    if (Outcome read = rs.status(); !read)
        return read.failure();
    return found;
}

Result<std::optional<Account>> signIn(qjhs::Session& session, const QString& name, const QString& typedPassword)
{
    if (Configuration::perUserAccounts())
        return peruser::signIn(session, name, typedPassword);
    Recordset rs;
    rs.open(statements::accountByName(name), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    if (rs.eof()) {
        if (Outcome read = rs.status(); !read)
            return read.failure();
        return std::optional<Account>();
    }
    // The account as read, before anything is written: a failed write leaves the recordset
    // without a current row.
    Account account{rs.field(u"us"_s).toString(), rs.field(u"password"_s).toString()};
    // verify accepts both a hashed row and a plain one, ignoring trailing blanks in each.
    if (!passwords::verify(account.storedPassword, typedPassword))
        return std::optional<Account>();

    if (!passwords::isHash(account.storedPassword)) {
        // A row from before passwords were hashed: store the hash from now on. When that fails
        // the row keeps its old value, and so does the session.
        const Result<QString> hashed = passwords::hash(typedPassword);
        // An Outcome that starts failed when hashing failed, so one branch below logs both kinds
        // of failure.
        Outcome upgraded = hashed ? Outcome() : Outcome(hashed.failure());
        if (hashed) {
            rs.setField(u"password"_s, hashed.value());
            // The old value has already been read into account, so a failed update still lets the
            // sign-in succeed, with the old value kept.
            upgraded = rs.update();
        }
        if (upgraded)
            account.storedPassword = hashed.value();
        else
            qCWarning(lcCatalogue) << "could not upgrade a stored password:" << upgraded.failure().reason;
    }
    return std::optional<Account>(account);
}

namespace {

Result<bool> accountExists(qjhs::Session& session, const QString& name)
{
    Recordset rs;
    rs.open(statements::accountByName(name), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    const bool found = !rs.eof();
    if (Outcome read = rs.status(); !read)
        return read.failure();
    return found;
}

} // namespace

Result<bool> anyAccount(qjhs::Session& session)
{
    Recordset rs;
    rs.open(statements::anyAccount(), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    const bool found = !rs.eof();
    if (Outcome read = rs.status(); !read)
        return read.failure();
    return found;
}

Result<Registration> registerAccount(qjhs::Session& session, const QString& name, const QString& password)
{
    if (Configuration::perUserAccounts())
        return peruser::registerAccount(session, name, password);
    // A failed existence check does not stop the insert: the unique name decides then, and the
    // test after the failed update tells a taken name from other failures.
    const Result<bool> exists = accountExists(session, name);
    if (exists && *exists)
        return Registration::NameTaken;

    const Result<QString> hashed = passwords::hash(password);
    if (!hashed)
        return hashed.failure();
    session.UserPassword = hashed.value();
    Recordset rs;
    rs.open(statements::allAccounts(), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    rs.addNew();
    rs.setField(u"us"_s, name);
    rs.setField(u"password"_s, session.UserPassword);
    // Every new account starts at level 1.
    rs.setField(u"jb"_s, 1);
    if (Outcome added = rs.update(); !added) {
        // The unique account name refuses a name registered since the test above.
        const Result<bool> takenMeanwhile = accountExists(session, name);
        if (takenMeanwhile && *takenMeanwhile)
            return Registration::NameTaken;
        return added.failure();
    }
    return Registration::Created;
}

bool isOwnPassword(const qjhs::Session& session, const QString& typedPassword)
{
    if (Configuration::perUserAccounts())
        return peruser::isOwnPassword(session, typedPassword);
    return passwords::verify(session.UserPassword, typedPassword);
}

Result<bool> changePassword(qjhs::Session& session, const QString& newPassword)
{
    if (Configuration::perUserAccounts())
        return peruser::changePassword(session, newPassword);
    Recordset rs;
    // The row is found by name and the stored value, so a password already changed by another
    // client finds no row and returns false.
    rs.open(statements::signIn(session.UserName, session.UserPassword), session.Conn(), CursorType::Keyset,
        LockType::Optimistic);
    // A lookup that cannot run finds no row, as the window has always treated it.
    if (rs.eof())
        return false;
    const Result<QString> hashed = passwords::hash(newPassword);
    if (!hashed)
        return hashed.failure();
    rs.setField(u"password"_s, hashed.value());
    if (Outcome saved = rs.update(); !saved)
        return saved.failure();
    return true;
}

Result<std::optional<QString>> level(qjhs::Session& session)
{
    Recordset rs;
    rs.open(statements::levelDisplay(session.UserName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    if (rs.eof()) {
        if (Outcome read = rs.status(); !read)
            return read.failure();
        return std::optional<QString>();
    }
    // The level is returned as the field's text, not as a number.
    return std::optional<QString>(rs.field(u"jb"_s).toString());
}

Outcome raiseLevel(qjhs::Session& session, int points)
{
    Recordset rs;
    rs.open(statements::levelUpdate(session.UserName), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    // The points are added to the stored value in one statement, not read, summed and written
    // back.
    return rs.addToField(u"jb"_s, points);
}

} // namespace accounts
