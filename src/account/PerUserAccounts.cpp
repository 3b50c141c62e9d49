/*
 * Signs accounts in on a per-user deployment, where each account is its own login role and its
 * password is the secret from secretFor. Signing in connects as that role and, when refused, asks
 * for an account of the shared catalogue to be moved over before connecting again. A refused
 * connection leaves the session on the registrar's connection again. Registration and a change of
 * password pass only verifiers of the secret to the catalogue, and the session's UserPassword then
 * holds the secret.
 */
#include "PerUserAccounts.h"

#include "AccountSecret.h"
#include "PasswordHash.h"
#include "catalogue/PerUser.h"
#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"
#include "platform/Configuration.h"
#include "platform/Logging.h"

#include <QElapsedTimer>
#include <QThread>

#include <sodium.h>

namespace accounts::peruser {

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;
using platform::Configuration;

QString loginRole(const QString& name)
{
    // The role's name comes from the configured catalogue name and the account name.
    return catalogue::peruser::Roles(Configuration::value(Configuration::Key::CatalogueName)).account(name);
}

namespace {

// Connects as the account. A refusal is told apart from a server that went by the registrar's
// connection, which is made again either way: when it works, the name or the secret was wrong.
Result<bool> connectAs(qjhs::Session& session, const QString& name, const QString& secret)
{
    // Success returns true at once. A refusal reconnects as the registrar: if that fails too, the
    // refusal's failure is returned; if it works, the server was there and refused the pair, so
    // false.
    if (Outcome opened = session.openCatalogueAs(loginRole(name), secret); opened)
        return true;
    else if (Outcome registrar = session.openCatalogue(); !registrar)
        return opened.failure();
    return false;
}

// An account of the shared catalogue this one was, moved over by its old password: sealed to the
// checker's key, so that only the checker (quillory-store-sync) reads it and verifies it against the
// old hash. True once the account has its role; false when the password is wrong or no account of
// that name waits.
Result<bool> moveOver(qjhs::Session& session, const QString& name, const QString& typedPassword, const QString& secret)
{
    // The checker's answer is polled for up to 20 s.
    constexpr qint64 kWaitMs = 20000;
    const Result<QString> key = catalogue::peruser::checkerKey(session.Conn());
    if (!key)
        return key.failure();
    const QByteArray publicKey = QByteArray::fromBase64(key->toLatin1());
    // A missing key, or one of the wrong length, ends with "no such account" rather than a
    // failure.
    if (publicKey.size() != crypto_box_PUBLICKEYBYTES) {
        qCWarning(lcCatalogue) << "no checker has published its key (quillory-store-sync):"
                                  " an account of the shared catalogue cannot move over";
        return false;
    }
    QByteArray plain = passwords::significantUtf8(typedPassword);
    // The sealed box is the password plus crypto_box_SEALBYTES of overhead.
    QByteArray sealed(crypto_box_SEALBYTES + plain.size(), Qt::Uninitialized);
    crypto_box_seal(reinterpret_cast<unsigned char*>(sealed.data()),
        reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<unsigned long long>(plain.size()),
        reinterpret_cast<const unsigned char*>(publicKey.constData()));
    // The plain password is wiped once it has been sealed.
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    const Result<std::optional<QString>> asked = catalogue::peruser::askMoveOver(
        session.Conn(), name, QString::fromLatin1(sealed.toBase64()), catalogue::peruser::Verifiers::of(secret));
    if (!asked)
        return asked.failure();
    // No request was created, so there is no moved-over account of that name and the sign-in finds
    // none.
    if (!*asked)
        return false;
    QElapsedTimer waited;
    waited.start();
    // Polls every 100 ms, so about 200 reads before the 20 s give out; any answer other than the
    // three below keeps waiting.
    while (waited.elapsed() < kWaitMs) {
        const Result<QString> outcome = catalogue::peruser::moveOverOutcome(session.Conn(), **asked);
        if (!outcome)
            return outcome.failure();
        if (*outcome == u"moved")
            return true;
        if (*outcome == u"refused")
            return false;
        if (*outcome == u"too many")
            return Failure{kTooManyTries};
        QThread::msleep(100);
    }
    return Failure{u"账号迁移没有得到答复，请稍后再试！"_s};
}

// The account's own row, which every account may read once it is its own role.
Result<std::optional<QString>> ownName(qjhs::Session& session, const QString& name)
{
    Recordset rs;
    rs.open(statements::accountByName(name), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    if (rs.eof()) {
        if (Outcome read = rs.status(); !read)
            return read.failure();
        return std::optional<QString>();
    }
    return std::optional<QString>(rs.field(u"us"_s).toString());
}

} // namespace

Result<std::optional<Account>> signIn(qjhs::Session& session, const QString& name, const QString& typedPassword)
{
    const Result<QString> secret = secretFor(name, typedPassword);
    if (!secret)
        return secret.failure();
    Result<bool> connected = connectAs(session, name, *secret);
    if (!connected)
        return connected.failure();
    // A refused pair may be an account still in the shared catalogue, so a move-over is tried
    // before the sign-in gives up.
    if (!*connected) {
        const Result<bool> moved = moveOver(session, name, typedPassword, *secret);
        if (!moved)
            return moved.failure();
        if (!*moved)
            return std::optional<Account>();
        // After a move the same secret must now open the role; a refusal at that point is a
        // failure, not a wrong password.
        connected = connectAs(session, name, *secret);
        if (!connected)
            return connected.failure();
        if (!*connected)
            return Failure{u"the account was moved over but its role refuses its secret"_s};
    }
    const Result<std::optional<QString>> own = ownName(session, name);
    if (!own)
        return own.failure();
    if (!*own)
        return std::optional<Account>();
    // The Account's stored value is the secret, which the sign-in window may save and
    // savedPairMatches later tests.
    return std::optional<Account>(Account{**own, *secret});
}

Result<bool> savedPairMatches(qjhs::Session& session, const QString& user, const QString& secret)
{
    // An empty name or secret cannot name an account and is never sent to the server.
    if (user.isEmpty() || secret.isEmpty())
        return false;
    const Result<bool> connected = connectAs(session, user, secret);
    // Returned as it is, so both a failure and a refusal reach the caller unchanged.
    if (!connected || !*connected)
        return connected;
    const Result<std::optional<QString>> own = ownName(session, user);
    if (!own)
        return own.failure();
    return own->has_value();
}

Result<Registration> registerAccount(qjhs::Session& session, const QString& name, const QString& password)
{
    const Result<QString> secret = secretFor(name, password);
    if (!secret)
        return secret.failure();
    const Result<catalogue::peruser::Registration> made
        = catalogue::peruser::registerAccount(session.Conn(), name, catalogue::peruser::Verifiers::of(*secret));
    if (!made)
        return made.failure();
    if (*made == catalogue::peruser::Registration::NameTaken)
        return Registration::NameTaken;
    // Only a created account changes the session's stored value.
    session.UserPassword = *secret;
    return Registration::Created;
}

Result<bool> changePassword(qjhs::Session& session, const QString& newPassword)
{
    const Result<QString> secret = secretFor(session.UserName, newPassword);
    if (!secret)
        return secret.failure();
    // Sent on the session's current connection, the signed-in user's own role.
    if (Outcome changed = catalogue::peruser::changeSecret(session.Conn(), catalogue::peruser::Verifiers::of(*secret));
        !changed)
        return changed.failure();
    session.UserPassword = *secret;
    return true;
}

bool isOwnPassword(const qjhs::Session& session, const QString& typedPassword)
{
    const Result<QString> secret = secretFor(session.UserName, typedPassword);
    // The lengths are compared first because sodium_memcmp compares a fixed number of bytes; both
    // secrets are base64url text, so Latin-1 keeps every character.
    if (!secret || secret->size() != session.UserPassword.size())
        return false;
    const QByteArray derived = secret->toLatin1();
    const QByteArray held = session.UserPassword.toLatin1();
    return sodium_memcmp(derived.constData(), held.constData(), static_cast<size_t>(derived.size())) == 0;
}

} // namespace accounts::peruser
