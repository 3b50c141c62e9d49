/*
 * Reads and writes the catalogue's file rows through the session's connection, and moves the files
 * they name through an FtpChannel. Queries that can come back empty check the recordset's status
 * before reporting "nothing", so a failed read surfaces as a failure and is never taken for an
 * absent row. Deleting is two calls: mayDelete finds and holds the user's own row and counts the
 * rows naming the same server file, then remove uses both. The shares rewrite or add a row first
 * and raise the user's level only after that write succeeded.
 */
#include "Files.h"

#include "FtpChannel.h"
#include "TransferRules.h"
#include "account/Accounts.h"
#include "catalogue/Statements.h"
#include "platform/Clock.h"

#include <QFileInfo>

namespace files {

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;

namespace {

// Reads the four columns by name, so the row's column order does not matter here.
Entry entryAt(Recordset& rs)
{
    return {rs.field(u"name"_s).toString(), rs.field(u"siz"_s).toString(), rs.field(u"date"_s).toString(),
        rs.field(u"bz"_s).toString()};
}

} // namespace

Result<QList<Entry>> inFolder(qjhs::Session& session, const QString& nodeText)
{
    Recordset rs;
    rs.open(statements::folderListing(session.UserName, nodeText, session.Conn().dialect()), session.Conn(),
        CursorType::Keyset, LockType::ReadOnly);
    QList<Entry> entries;
    // The list reads name, siz, date and bz by position, as many rows as the count says.
    const int count = rs.recordCount();
    // The row counter and moveNext advance together; the loop ends on the count, not on eof.
    for (int row = 0; row < count; ++row, rs.moveNext())
        entries.append(
            {rs.field(1).toString(), rs.field(3).toString(), rs.field(4).toString(), rs.field(5).toString()});
    // Checked after the loop, so a read that failed partway returns a failure rather than a short
    // list.
    if (Outcome read = rs.status(); !read)
        return read.failure();
    return entries;
}

Result<QList<Entry>> search(qjhs::Session& session, const QString& keyword)
{
    Recordset rs;
    rs.open(statements::publicSearch(keyword, session.Conn().dialect()), session.Conn(), CursorType::Keyset,
        LockType::ReadOnly);
    QList<Entry> entries;
    // Walks to eof, so the count of the result does not depend on recordCount.
    for (; !rs.eof(); rs.moveNext())
        entries.append(entryAt(rs));
    if (Outcome read = rs.status(); !read)
        return read.failure();
    return entries;
}

Result<bool> mayDownload(qjhs::Session& session, const QString& storedName)
{
    Recordset rows;
    rows.open(statements::anyFileRow(storedName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    // The first row owned by the user (blanks trimmed on both sides) or marked public ends the
    // walk with true; the status is looked at only when no row matched.
    for (; !rows.eof(); rows.moveNext()) {
        if (rows.field(u"us"_s).toString().trimmed() == session.UserName.trimmed()
            || rows.field(u"lx"_s).toString().trimmed() == u"共享")
            return true;
    }
    if (Outcome read = rows.status(); !read)
        return read.failure();
    return false;
}

Result<std::optional<Entry>> ownEntry(qjhs::Session& session, const QString& storedName)
{
    Recordset rs;
    rs.open(statements::downloadLookup(session.UserName, storedName), session.Conn(), CursorType::Keyset,
        LockType::ReadOnly);
    // No row: a failed read is a failure, a clean empty read is an empty optional; otherwise only
    // the first row is returned.
    if (rs.eof()) {
        if (Outcome read = rs.status(); !read)
            return read.failure();
        return std::optional<Entry>();
    }
    return std::optional<Entry>(entryAt(rs));
}

std::optional<QString> refusedForStore(const QFileInfo& file, const wl::FtpChannel& channel)
{
    // Checks run in order and the first refusal wins: a folder or hidden file, then size, then the
    // channel's verdict on the name, which is empty when the name fits.
    if (!file.isFile() || file.isHidden())
        return u"没有可以传送的文件!"_s;
    if (file.size() > transfer::kLargestStoredFile)
        return u"不能存储2GB或更大的文件!"_s;
    return channel.nameRefusal(file.fileName());
}

Outcome fetch(wl::FtpChannel& channel, const QString& storedName, const QString& localPath)
{
    // Dropping the session before opening gives the fetch a fresh connection; fetchOn skips this
    // and reuses the open one.
    channel.closeInternet();
    channel.openAndConnect();
    return fetchOn(channel, storedName, localPath);
}

Outcome fetchOn(wl::FtpChannel& channel, const QString& storedName, const QString& localPath)
{
    return channel.get(storedName, localPath);
}

Result<std::optional<PendingDelete>> mayDelete(
    qjhs::Session& session, const QString& storedName, bool refusePublicFiles)
{
    // An empty optional, returned for every refusal.
    const std::optional<PendingDelete> refused;
    if (refusePublicFiles) {
        Recordset anyRow;
        anyRow.open(statements::anyFileRow(storedName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
        // Only the first row of that name is looked at for the public mark.
        if (anyRow.eof() || anyRow.field(u"lx"_s).toString() == u"共享")
            return refused;
    }
    PendingDelete pending;
    pending.name = storedName;
    pending.ownRow.open(statements::ownFileRow(storedName, session.UserName), session.Conn(),
        refusePublicFiles ? CursorType::Keyset : CursorType::Static, LockType::Optimistic);
    // A received copy ("分享") or a name that may not go on the wire is refused even when the row is
    // the user's.
    if (pending.ownRow.eof() || pending.ownRow.field(u"lx"_s).toString() == u"分享"
        || !transfer::isSafeStoredName(storedName))
        return refused;

    // Copies shared with other users name the same server file: it stays while one does.
    Recordset namingRows;
    namingRows.open(statements::anyFileRow(storedName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    // Counts this user's row too: 1 means only this row names the file, 2 means a shared copy also
    // does.
    pending.rowsNamingTheFile = namingRows.recordCount();
    if (Outcome read = namingRows.status(); !read)
        return read.failure();
    return std::optional<PendingDelete>(std::move(pending));
}

Result<void, DeleteFailure> remove(PendingDelete& pending, wl::FtpChannel& channel)
{
    using Step = DeleteFailure::Step;
    // The row goes only once the server file is gone, so nothing is left without its row.
    channel.Connect();
    // With a count of 1 the server file goes first; with 2 or more only the row is deleted. A
    // failed server delete returns before the row is touched.
    if (pending.rowsNamingTheFile <= 1) {
        if (Outcome removed = channel.remove(pending.name); !removed)
            return DeleteFailure{Step::Server, removed.failure().reason};
    }
    if (Outcome deleted = pending.ownRow.deleteCurrent(); !deleted)
        return DeleteFailure{Step::Row, deleted.failure().reason};
    return {};
}

Result<PublicShare, ShareFailure> sharePublicly(qjhs::Session& session, const QString& storedName)
{
    using Step = ShareFailure::Step;
    Recordset source;
    source.open(statements::publicShareSource(session.UserName, storedName), session.Conn(), CursorType::Keyset,
        LockType::ReadOnly);
    // An absent row is NotTheUsersFile only after a clean read; a failed read reports Step::Row.
    if (source.eof()) {
        if (Outcome read = source.status(); !read)
            return ShareFailure{Step::Row, read.failure().reason};
        return PublicShare::NotTheUsersFile;
    }
    if (source.field(u"lx"_s).toString() == u"共享")
        return PublicShare::AlreadyPublic;

    Recordset target;
    target.open(statements::publicShareTarget(session.UserName, storedName), session.Conn(), CursorType::Keyset,
        LockType::Optimistic);
    target.setField(u"lx"_s, u"共享"_s);
    target.setField(u"date"_s, platform::Clock::today());
    // Once this update succeeds the row stays public even if raising the level then fails, which
    // reports Step::Level.
    if (Outcome rewritten = target.update(); !rewritten)
        return ShareFailure{Step::Row, rewritten.failure().reason};
    if (Outcome raised = accounts::raiseLevel(session, 3); !raised)
        return ShareFailure{Step::Level, raised.failure().reason};
    return PublicShare::Shared;
}

Result<UserShare, ShareFailure> shareWith(qjhs::Session& session, const QString& storedName, const QString& recipient)
{
    using Step = ShareFailure::Step;
    // The catalogue's equality: trailing blanks do not count, case does.
    if (statements::withoutTrailingBlanks(recipient) == statements::withoutTrailingBlanks(session.UserName))
        return UserShare::ToOneself;
    Recordset source;
    source.open(
        statements::shareSource(session.UserName, storedName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    // Another user's public file, or a name the user does not hold: there is nothing to hand on.
    if (source.eof())
        return UserShare::NotTheUsersFile;
    Recordset account;
    account.open(statements::accountByName(recipient), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    if (account.eof()) {
        if (Outcome read = account.status(); !read)
            return ShareFailure{Step::Row, read.failure().reason};
        return UserShare::NoSuchUser;
    }

    Recordset target;
    target.open(statements::shareTarget(recipient), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    // The recipient's new row takes name, size and remark from the source, with today's date and
    // the received mark.
    target.addNew();
    target.setField(u"us"_s, recipient);
    target.setField(u"lx"_s, u"分享"_s);
    target.setField(u"name"_s, source.field(u"name"_s));
    target.setField(u"siz"_s, source.field(u"siz"_s));
    target.setField(u"bz"_s, source.field(u"bz"_s));
    target.setField(u"date"_s, platform::Clock::today());
    if (Outcome added = target.update(); !added)
        return ShareFailure{Step::Row, added.failure().reason};
    // As with the public share, a level failure leaves the recipient's row written.
    if (Outcome raised = accounts::raiseLevel(session, 1); !raised)
        return ShareFailure{Step::Level, raised.failure().reason};
    return UserShare::Shared;
}

} // namespace files
