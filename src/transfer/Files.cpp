#include "Files.h"

#include "FtpChannel.h"
#include "TransferRules.h"
#include "account/Accounts.h"
#include "catalogue/Statements.h"
#include "platform/Clock.h"
#include "platform/Configuration.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace files {

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;

namespace {

// Stored names taken in a row before the store gives up looking for a free one.
constexpr int kNamesTried = 1000;

// Whether a row names it, or (when a channel is given) a server file carries it.
Result<bool> nameInUse(qjhs::Session& session, wl::FtpChannel* channel, const QString& name)
{
    Recordset rows;
    rows.open(statements::anyFileRow(name), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    if (!rows.eof())
        return true;
    if (Outcome read = rows.status(); !read)
        return read.failure();
    return channel ? channel->exists(name) : Result<bool>(false);
}

// Temporary uploads of clients that were killed stay on the store: the first store of a run
// removes those older than a day, unless this user's client did so in the last day (a marker in
// the user's data folder says when), so that short runs (the command line's) do not list the
// store each time.
void removeStaleUploadsOnce(wl::FtpChannel& channel)
{
    constexpr qint64 kDay = 24 * 3600;
    static std::atomic<bool> done = false;
    if (done.exchange(true))
        return;
    const QString marker = platform::Configuration::userDataFolder() + u"/stale-uploads-removed"_s;
    const QFileInfo last(marker);
    if (last.exists() && last.lastModified().secsTo(QDateTime::currentDateTime()) < kDay)
        return;
    channel.removeStaleUploads(kDay);
    QDir().mkpath(last.absolutePath());
    QFile touched(marker);
    if (touched.open(QIODevice::WriteOnly | QIODevice::Truncate))
        touched.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8());
}

Outcome addRow(qjhs::Session& session, const StoreRequest& request, const QString& storedName)
{
    Recordset rs;
    rs.open(statements::allFiles(), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    rs.addNew();
    rs.setField(u"url"_s, request.fileName);
    rs.setField(u"path"_s, QString(u"F:\\wenb\\upd\\upload\\"_s + request.fileName));
    rs.setField(u"us"_s, session.UserName);
    rs.setField(u"lx"_s, request.lx);
    rs.setField(u"name"_s, storedName);
    rs.setField(u"siz"_s, transfer::sizeText(request.size));
    rs.setField(u"bz"_s, request.remark);
    rs.setField(u"date"_s, platform::Clock::today());
    return rs.update();
}

// Whether the user's row of that stored name stands, asked on an open connection (opened again
// when the last one went).
Result<bool> rowStands(qjhs::Session& session, const QString& storedName)
{
    if (Outcome open = session.openCatalogue(); !open)
        return open.failure();
    Recordset rs;
    rs.open(
        statements::ownFileRow(storedName, session.UserName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    const bool stands = !rs.eof();
    if (Outcome read = rs.status(); !read)
        return read.failure();
    return stands;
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

Result<bool> mayDownload(qjhs::Session& session, const QString& storedName)
{
    Recordset rows;
    rows.open(statements::anyFileRow(storedName), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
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
    if (rs.eof()) {
        if (Outcome read = rs.status(); !read)
            return read.failure();
        return std::optional<Entry>();
    }
    return std::optional<Entry>(entryAt(rs));
}

std::optional<QString> refusedForStore(const QFileInfo& file, const wl::FtpChannel& channel)
{
    if (!file.isFile() || file.isHidden())
        return u"没有可以传送的文件!"_s;
    if (file.size() > transfer::kLargestStoredFile)
        return u"不能存储2GB或更大的文件!"_s;
    return channel.nameRefusal(file.fileName());
}

Result<Stored, StoreFailure> store(qjhs::Session& session, wl::FtpChannel& channel, const StoreRequest& request)
{
    channel.Connect();
    Result<Stored, StoreFailure> stored = storeOn(session, channel, request);
    channel.Release();
    return stored;
}

Result<Stored, StoreFailure> storeOn(qjhs::Session& session, wl::FtpChannel& channel, const StoreRequest& request)
{
    using Step = StoreFailure::Step;
    removeStaleUploadsOnce(channel);
    // A name already in use is never overwritten: the prefix counts on to the next free second.
    int seconds = request.seconds;
    const auto freeName = [&](wl::FtpChannel* server) -> Outcome {
        for (int tries = 0; tries < kNamesTried; ++tries, ++seconds) {
            const Result<bool> taken = nameInUse(session, server, transfer::storedName(seconds, request.fileName));
            if (!taken)
                return taken.failure();
            if (!*taken)
                return {};
        }
        return Failure{u"没有空闲的存储文件名"_s};
    };
    const auto failed = [](Step step, const Failure& failure) { return StoreFailure{step, failure.reason}; };
    // Looked up in the catalogue before a byte is sent; the store is asked under the lock, where
    // the answer holds until the rename (the upload goes to a name of its own meanwhile).
    if (Outcome named = freeName(nullptr); !named)
        return failed(Step::Upload, named.failure());
    const Result<QString> uploaded = channel.upload(request.localPath);
    if (!uploaded)
        return failed(Step::Upload, uploaded.failure());

    // Among clients of this program the catalogue decides who takes a name: under its one lock
    // the name is looked up again (another client may have taken it meanwhile), renamed into
    // place and catalogued; a rename on the store alone would replace the other client's file.
    catalogue::ExclusiveWrite names(session.Conn());
    if (Outcome held = names.begin(); !held) {
        channel.discardUpload(*uploaded);
        return failed(Step::Row, held.failure());
    }
    Outcome placed = freeName(&channel);
    if (placed)
        placed = channel.rename(*uploaded, transfer::storedName(seconds, request.fileName));
    if (!placed) {
        names.rollback();
        channel.discardUpload(*uploaded);
        return failed(Step::Upload, placed.failure());
    }
    const Stored stored{seconds, transfer::storedName(seconds, request.fileName)};
    Outcome added = addRow(session, request, stored.name);
    if (added)
        added = names.commit();
    if (!added) {
        names.rollback();
        // A commit whose answer was lost may have committed: the row is asked about again, on a
        // connection opened anew, before its file is taken back.
        const Result<bool> catalogued = rowStands(session, stored.name);
        if (catalogued && *catalogued)
            return stored;
        if (catalogued)
            (void)channel.remove(stored.name);
        return failed(Step::Row, added.failure());
    }
    return stored;
}

Outcome fetch(wl::FtpChannel& channel, const QString& storedName, const QString& localPath)
{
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
    Recordset account;
    account.open(statements::accountByName(recipient), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    if (account.eof()) {
        if (Outcome read = account.status(); !read)
            return ShareFailure{Step::Row, read.failure().reason};
        return UserShare::NoSuchUser;
    }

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
