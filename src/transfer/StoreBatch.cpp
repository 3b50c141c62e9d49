#include "StoreBatch.h"

#include "FtpChannel.h"
#include "TransferRules.h"
#include "catalogue/Statements.h"
#include "platform/Clock.h"
#include "platform/Configuration.h"
#include "platform/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <utility>

namespace files {

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;
using Step = StoreFailure::Step;

namespace {

// A batch is placed once this many uploads wait, or once the first has waited this long: an
// interrupted command takes back no more, and the lock is held no longer than its statements.
constexpr qsizetype kPlacedTogether = 64;
constexpr qint64 kLongestWaitMs = 500;
// Temporary uploads older than this are a killed client's.
constexpr qint64 kDay = 24 * 3600;

// Which of these stored names rows carry, in one statement.
Result<QSet<QString>> namesInUse(qjhs::Session& session, const QString& statement)
{
    Recordset rows;
    rows.open(statement, session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    QSet<QString> taken;
    for (; !rows.eof(); rows.moveNext())
        taken.insert(statements::withoutTrailingBlanks(rows.field(0).toString()));
    if (Outcome read = rows.status(); !read)
        return read.failure();
    return taken;
}

Result<QSet<QString>> namesInUse(qjhs::Session& session, const QStringList& names)
{
    return namesInUse(session, statements::namesInUse(names));
}

// The tag of an upload's temporary name: what the file was stored as, "seconds-file name", so
// that the clean-up can tell what a killed client left.
QString uploadTag(const StoreRequest& request)
{
    return QString::number(request.seconds) + u'-' + statements::withoutTrailingBlanks(request.fileName);
}

// Adds the user's row for a stored file to rows that wait for one insert.
void addRow(Recordset& rs, qjhs::Session& session, const StoreRequest& request, const QString& storedName)
{
    rs.addNew();
    rs.setField(u"url"_s, request.fileName);
    rs.setField(u"path"_s, QString(u"F:\\wenb\\upd\\upload\\"_s + request.fileName));
    rs.setField(u"us"_s, session.UserName);
    rs.setField(u"lx"_s, request.lx);
    rs.setField(u"name"_s, storedName);
    rs.setField(u"siz"_s, transfer::sizeText(request.size));
    rs.setField(u"bz"_s, request.remark);
    rs.setField(u"date"_s, platform::Clock::today());
    (void)rs.update();
}

// Removes every row that names a stored file; the connection is opened again when it went.
Outcome removeRows(qjhs::Session& session, const QString& storedName)
{
    if (Outcome open = session.openCatalogue(); !open)
        return open;
    Recordset rows;
    rows.open(statements::anyFileRow(storedName), session.Conn(), CursorType::Keyset, LockType::Optimistic);
    while (!rows.eof()) {
        if (Outcome removed = rows.deleteCurrent(); !removed)
            return removed;
    }
    return rows.status();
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

// What a client killed between claiming names and moving its files there left: rows that name
// no file, and the uploads, whose names carry what they were stored as. The rows go (nobody was
// told their files were stored), then the uploads. A row of that file name from the upload's
// second on, made before today, whose file the store does not carry, is such a claim: a live
// client's claim is today's, and its file follows within a round trip.
void removeLeftoversOf(qjhs::Session& session, wl::FtpChannel& channel, const QString& upload)
{
    const QString tag = wl::FtpChannel::uploadTag(upload);
    const qsizetype dash = tag.indexOf(u'-');
    bool number = false;
    const int seconds = tag.left(dash).toInt(&number);
    if (dash > 0 && number) {
        const QString fileName = tag.mid(dash + 1);
        const QDate today = platform::Clock::today();
        Recordset rows;
        rows.open(statements::namesEndingWith(fileName, session.Conn().dialect()), session.Conn(), CursorType::Keyset,
            LockType::ReadOnly);
        QStringList claimed;
        for (; !rows.eof(); rows.moveNext()) {
            const QString name = statements::withoutTrailingBlanks(rows.field(0).toString());
            if (!name.endsWith(fileName))
                continue;
            bool isNumber = false;
            const int n = name.chopped(fileName.size()).toInt(&isNumber);
            if (isNumber && n >= seconds)
                claimed.append(name);
        }
        for (const QString& name : claimed) {
            Recordset row;
            row.open(statements::anyFileRow(name), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
            const QDate made = row.field(u"date"_s).toDate();
            if (row.eof() || !made.isValid() || made >= today)
                continue;
            if (const Result<bool> there = channel.exists(name); there && !*there) {
                qCInfo(lcTransfer) << "removing the rows of a placement a killed client left:" << name;
                (void)removeRows(session, name);
            }
        }
    }
    channel.discardUpload(upload);
}

// What killed clients left on the store goes at the first store of a run, unless this user's
// client did so in the last day (a marker in the user's data folder says when), so that short
// runs (the command line's) do not list the store each time.
void removeStaleUploadsOnce(qjhs::Session& session, wl::FtpChannel& channel)
{
    static std::atomic<bool> done = false;
    if (done.exchange(true))
        return;
    const QString marker = platform::Configuration::userDataFolder() + u"/stale-uploads-removed"_s;
    const QFileInfo last(marker);
    if (last.exists() && last.lastModified().secsTo(QDateTime::currentDateTime()) < kDay)
        return;
    removeLeftovers(session, channel);
    QDir().mkpath(last.absolutePath());
    QFile touched(marker);
    if (touched.open(QIODevice::WriteOnly | QIODevice::Truncate))
        touched.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8());
}

} // namespace

void removeLeftovers(qjhs::Session& session, wl::FtpChannel& channel)
{
    for (const QString& upload : channel.staleUploads(kDay))
        removeLeftoversOf(session, channel, upload);
}

StoreBatch::StoreBatch(qjhs::Session& session, wl::FtpChannel& channel)
    : m_session(session)
    , m_channel(channel)
{
}

StoreBatch::~StoreBatch()
{
    discard();
}

Result<void, StoreFailure> StoreBatch::upload(const StoreRequest& request)
{
    removeStaleUploadsOnce(m_session, m_channel);
    // The stored name is chosen when the file is placed; meanwhile the upload has a name of its
    // own. The first file of a batch asks the catalogue about its name all the same, so that a
    // catalogue that cannot answer is found before a byte is sent.
    const QString wanted = transfer::storedName(request.seconds, request.fileName);
    if (m_waiting.isEmpty()) {
        if (const Result<QSet<QString>> asked = namesInUse(m_session, QStringList{wanted}); !asked)
            return StoreFailure{Step::Upload, asked.failure().reason};
    }
    const Result<wl::FtpChannel::Upload> uploaded = send(m_channel, request);
    if (!uploaded)
        return StoreFailure{Step::Upload, uploaded.failure().reason};
    adopt(request, *uploaded);
    return {};
}

Result<wl::FtpChannel::Upload> StoreBatch::send(wl::FtpChannel& channel, const StoreRequest& request)
{
    return channel.upload(
        request.localPath, transfer::storedName(request.seconds, request.fileName), uploadTag(request));
}

void StoreBatch::adopt(const StoreRequest& request, const wl::FtpChannel::Upload& uploaded)
{
    if (uploaded.askedNameStands == true)
        m_takenOnServer.insert(transfer::storedName(request.seconds, request.fileName));
    if (m_waiting.isEmpty())
        m_firstWaiting.start();
    m_waiting.append({request, uploaded.temporary, uploaded.askedNameStands == false});
}

void StoreBatch::removeLeftoversOnce()
{
    removeStaleUploadsOnce(m_session, m_channel);
}

bool StoreBatch::due() const
{
    return m_waiting.size() >= kPlacedTogether || (!m_waiting.isEmpty() && m_firstWaiting.elapsed() >= kLongestWaitMs);
}

Result<QList<Stored>> StoreBatch::claim(const QList<Waiting>& uploads)
{
    // Among clients of this program the catalogue decides who takes a name: under its one lock
    // each name is looked up and claimed by its row, and nothing but catalogue statements runs
    // there. A file is moved to its name only once the row is committed, so another client never
    // takes a name that a file is on its way to.
    catalogue::ExclusiveWrite names(m_session.Conn());
    if (Outcome held = names.begin([this] { return m_channel.stopped(); }); !held)
        return held.failure();
    QStringList wanted;
    for (const Waiting& upload : uploads)
        wanted.append(transfer::storedName(upload.request.seconds, upload.request.fileName));
    // The names the files would take, asked in one statement; a file whose name is in use asks
    // once for every name its file name may have taken, and takes the first free one after it.
    const Result<QSet<QString>> inUse = namesInUse(m_session, wanted);
    if (!inUse)
        return inUse.failure();
    QSet<QString> taken = *inUse + m_takenOnServer;
    QSet<QString> askedAbout;
    Recordset rows;
    rows.open(statements::allFiles(), m_session.Conn(), CursorType::Keyset, LockType::BatchOptimistic);
    QList<Stored> claimed;
    for (const Waiting& upload : uploads) {
        const QString& fileName = upload.request.fileName;
        int seconds = upload.request.seconds;
        QString name = transfer::storedName(seconds, fileName);
        if (taken.contains(name) && !askedAbout.contains(fileName)) {
            askedAbout.insert(fileName);
            const Result<QSet<QString>> similar
                = namesInUse(m_session, statements::namesEndingWith(fileName, m_session.Conn().dialect()));
            if (!similar)
                return similar.failure();
            taken += *similar;
        }
        while (taken.contains(name))
            name = transfer::storedName(++seconds, fileName);
        taken.insert(name);
        claimed.append({seconds, name});
        addRow(rows, m_session, upload.request, name);
    }
    if (Outcome added = rows.updateBatch(); !added)
        return added.failure();
    if (Outcome committed = names.commit(); !committed) {
        // A commit whose answer was lost may have committed all rows or none: one of them, asked
        // again on a connection that holds no transaction, tells which.
        const Result<bool> stands = rowStands(m_session, claimed.constFirst().name);
        if (!stands || !*stands)
            return committed.failure();
    }
    return claimed;
}

QList<StoreBatch::Placed> StoreBatch::place()
{
    QList<Waiting> waiting = std::exchange(m_waiting, {});
    QList<Placed> placed;
    for (const Waiting& upload : waiting)
        placed.append({upload.request, StoreFailure{Step::Row, {}}});
    // Positions in `waiting` of the files still to place: a name that the server turned out to
    // carry (a file no row names) is claimed again, once more without it.
    QList<qsizetype> left(waiting.size());
    std::iota(left.begin(), left.end(), 0);
    while (!left.isEmpty()) {
        QList<Waiting> uploads;
        for (const qsizetype i : left)
            uploads.append(waiting.at(i));
        const Result<QList<Stored>> claimed = claim(uploads);
        if (!claimed) {
            std::vector<Move> takeBack;
            for (const qsizetype i : left) {
                takeBack.push_back(
                    [&waiting, i](wl::FtpChannel& channel) { channel.discardUpload(waiting.at(i).temporary); });
                placed[i].result = StoreFailure{Step::Row, claimed.failure().reason};
            }
            onServer(std::move(takeBack));
            break;
        }
        // The rows are committed: the files follow, and what the server said is catalogued here.
        std::vector<Moved> moved(size_t(uploads.size()));
        std::vector<Move> moves;
        for (qsizetype k = 0; k < uploads.size(); ++k) {
            moves.push_back([&moved, &uploads, &claimed, k](wl::FtpChannel& channel) {
                moved[size_t(k)] = moveOnServer(channel, uploads.at(k), claimed->at(k).name);
            });
        }
        onServer(std::move(moves));
        QList<qsizetype> again;
        for (qsizetype k = 0; k < left.size(); ++k) {
            const qsizetype i = left.at(k);
            const QString& name = claimed->at(k).name;
            switch (moved[size_t(k)].outcome) {
            case Moved::Placed:
                placed[i].result = claimed->at(k);
                break;
            case Moved::NameTaken:
                (void)removeRows(m_session, name);
                m_takenOnServer.insert(name);
                again.append(i);
                break;
            case Moved::Failed:
                if (Outcome removed = removeRows(m_session, name); !removed)
                    qCWarning(lcTransfer) << "the row of a file that was not placed could not be removed:" << name;
                placed[i].result = StoreFailure{Step::Upload, moved[size_t(k)].reason};
                break;
            case Moved::Unknown:
                // Nothing can be told: the row and the upload stay for the clean-up, which knows them.
                placed[i].result = StoreFailure{Step::Upload, moved[size_t(k)].reason};
                break;
            }
        }
        left = again;
    }
    return placed;
}

StoreBatch::Moved StoreBatch::moveOnServer(wl::FtpChannel& channel, const Waiting& upload, const QString& name)
{
    // A failure takes the upload back; the row goes afterwards, on the catalogue's thread.
    const auto giveUp = [&](const QString& reason) {
        channel.discardUpload(upload.temporary);
        return Moved{Moved::Failed, reason};
    };
    // The upload asked about the name it wanted; another name is asked now. A file there that no
    // row names (nobody was told it was stored) is never replaced: the file is claimed again.
    const bool askedOnUpload
        = upload.wantedFreeOnServer && name == transfer::storedName(upload.request.seconds, upload.request.fileName);
    if (!askedOnUpload) {
        const Result<bool> there = channel.exists(name);
        if (!there)
            return giveUp(there.failure().reason);
        if (*there)
            return Moved{Moved::NameTaken, {}};
    }
    const Outcome renamed = channel.rename(upload.temporary, name);
    if (renamed)
        return Moved{Moved::Placed, {}};
    // An answer lost on the way: the upload's own name, which nobody else touches, tells whether
    // the rename was made.
    const Result<bool> uploadStands = channel.exists(upload.temporary);
    if (uploadStands && !*uploadStands)
        return Moved{Moved::Placed, {}};
    if (!uploadStands)
        return Moved{Moved::Unknown, renamed.failure().reason};
    return giveUp(renamed.failure().reason);
}

void StoreBatch::onServer(std::vector<Move> moves)
{
    if (m_runMoves) {
        m_runMoves(std::move(moves));
        return;
    }
    for (const Move& move : moves)
        move(m_channel);
}

void StoreBatch::discard()
{
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    std::vector<Move> takeBack;
    for (const Waiting& upload : waiting)
        takeBack.push_back([&upload](wl::FtpChannel& channel) { channel.discardUpload(upload.temporary); });
    onServer(std::move(takeBack));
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
    StoreBatch one(session, channel);
    if (Result<void, StoreFailure> uploaded = one.upload(request); !uploaded)
        return uploaded.failure();
    return one.place().constFirst().result;
}

} // namespace files
