#include "Files.h"

#include "FtpChannel.h"
#include "TransferRules.h"
#include "account/Accounts.h"
#include "catalogue/Statements.h"
#include "platform/Clock.h"

namespace files {

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;

namespace {

// Stored names taken in a row before the store gives up looking for a free one.
constexpr int kNamesTried = 1000;

Result<bool> nameInUse(qjhs::Session& session, wl::FtpChannel& channel, const QString& name)
{
    Recordset rows;
    rows.open(statements::anyFileRow(name), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    if (!rows.eof())
        return true;
    return channel.exists(name);
}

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
    for (int row = 0; row < count; ++row, rs.moveNext())
        entries.append(
            {rs.field(1).toString(), rs.field(3).toString(), rs.field(4).toString(), rs.field(5).toString()});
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
    for (; !rs.eof(); rs.moveNext())
        entries.append(entryAt(rs));
    if (Outcome read = rs.status(); !read)
        return read.failure();
    return entries;
}

Result<std::optional<Entry>> ownEntry(qjhs::Session& session, const QString& storedName)
{
    Recordset rs;
    rs.open(statements::downloadLookup(session.UserName, storedName), session.Conn(), CursorType::Keyset,
        LockType::ReadOnly);
    if (rs.eof()) {
        if (Outcome read = rs.status(); !read)
            return read.failure();
        return std::optional<Entry>();
    }
    return std::optional<Entry>(entryAt(rs));
}

Result<Stored, StoreFailure> store(qjhs::Session& session, wl::FtpChannel& channel, const StoreRequest& request)
{
    using Step = StoreFailure::Step;
    channel.Connect();
    // A name already in use is never overwritten: the prefix counts on to the next free second.
    // The name is asked about before the upload, and again just before the upload takes it,
    // since another client may have taken it meanwhile.
    int seconds = request.seconds;
    const auto freeName = [&]() -> Outcome {
        for (int tries = 0; tries < kNamesTried; ++tries, ++seconds) {
            const Result<bool> taken = nameInUse(session, channel, transfer::storedName(seconds, request.fileName));
            if (!taken)
                return taken.failure();
            if (!*taken)
                return {};
        }
        return Failure{u"no free stored name"_s};
    };
    Outcome sent = freeName();
    if (sent) {
        const Result<QString> uploaded = channel.upload(request.localPath);
        sent = uploaded ? freeName() : Outcome(uploaded.failure());
        if (sent)
            sent = channel.rename(*uploaded, transfer::storedName(seconds, request.fileName));
        if (uploaded && !sent)
            channel.discardUpload(*uploaded);
    }
    channel.Release();
    if (!sent)
        return StoreFailure{Step::Upload, sent.failure().reason};
    const Stored stored{seconds, transfer::storedName(seconds, request.fileName)};

    Recordset rs;
    rs.open(statements::allFiles(), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    rs.addNew();
    rs.setField(u"url"_s, request.fileName);
    rs.setField(u"path"_s, QString(u"F:\\wenb\\upd\\upload\\"_s + request.fileName));
    rs.setField(u"us"_s, session.UserName);
    rs.setField(u"lx"_s, request.lx);
    rs.setField(u"name"_s, stored.name);
    rs.setField(u"siz"_s, transfer::sizeText(request.size));
    rs.setField(u"bz"_s, request.remark);
    rs.setField(u"date"_s, platform::Clock::today());
    if (Outcome added = rs.update(); !added) {
        // Without its row the uploaded file would be unreachable: take it back.
        channel.Connect();
        (void)channel.remove(stored.name);
        channel.Release();
        return StoreFailure{Step::Row, added.failure().reason};
    }
    return stored;
}

Outcome fetch(wl::FtpChannel& channel, const QString& storedName, const QString& localPath)
{
    channel.closeInternet();
    channel.openAndConnect();
    return channel.get(storedName, localPath);
}

Result<std::optional<PendingDelete>> mayDelete(
    qjhs::Session& session, const QString& storedName, bool refusePublicFiles)
{
    const std::optional<PendingDelete> refused;
    if (refusePublicFiles) {
        Recordset anyRow;
        anyRow.open(statements::anyFileRow(storedName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
        if (anyRow.eof() || anyRow.field(u"lx"_s).toString() == u"共享")
            return refused;
    }
    PendingDelete pending;
    pending.name = storedName;
    pending.ownRow.open(statements::ownFileRow(storedName, session.UserName), session.Conn(),
        refusePublicFiles ? CursorType::Keyset : CursorType::Static, LockType::Optimistic);
    if (pending.ownRow.eof() || pending.ownRow.field(u"lx"_s).toString() == u"分享"
        || !transfer::isSafeStoredName(storedName))
        return refused;

    // Copies shared with other users name the same server file: it stays while one does.
    Recordset namingRows;
    namingRows.open(statements::anyFileRow(storedName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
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
    if (source.eof() || source.field(u"lx"_s).toString() == u"共享")
        return PublicShare::AlreadyPublic;

    Recordset target;
    target.open(statements::publicShareTarget(session.UserName, storedName), session.Conn(), CursorType::Keyset,
        LockType::Optimistic);
    target.setField(u"lx"_s, u"共享"_s);
    target.setField(u"date"_s, platform::Clock::today());
    if (Outcome rewritten = target.update(); !rewritten)
        return ShareFailure{Step::Row, rewritten.failure().reason};
    if (Outcome raised = accounts::raiseLevel(session, 3); !raised)
        return ShareFailure{Step::Level, raised.failure().reason};
    return PublicShare::Shared;
}

Result<UserShare, ShareFailure> shareWith(qjhs::Session& session, const QString& storedName, const QString& recipient)
{
    using Step = ShareFailure::Step;
    Recordset source;
    source.open(
        statements::shareSource(session.UserName, storedName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    // Another user's public file, or a name the user does not hold: there is nothing to hand on.
    if (source.eof())
        return UserShare::NotTheUsersFile;

    Recordset target;
    target.open(statements::shareTarget(recipient), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    target.addNew();
    target.setField(u"us"_s, recipient);
    target.setField(u"lx"_s, u"分享"_s);
    target.setField(u"name"_s, source.field(u"name"_s));
    target.setField(u"siz"_s, source.field(u"siz"_s));
    target.setField(u"bz"_s, source.field(u"bz"_s));
    target.setField(u"date"_s, platform::Clock::today());
    if (Outcome added = target.update(); !added)
        return ShareFailure{Step::Row, added.failure().reason};
    if (Outcome raised = accounts::raiseLevel(session, 1); !raised)
        return ShareFailure{Step::Level, raised.failure().reason};
    return UserShare::Shared;
}

} // namespace files
