#include "StoreBatch.h"

#include "FtpChannel.h"
#include "TransferRules.h"
#include "catalogue/Statements.h"
#include "platform/Clock.h"
#include "platform/Configuration.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace files {

using namespace Qt::StringLiterals;
using catalogue::CursorType;
using catalogue::LockType;
using catalogue::Recordset;
using Step = StoreFailure::Step;

namespace {

// Stored names taken in a row before the store gives up looking for a free one.
constexpr int kNamesTried = 1000;
// A batch is placed once this many uploads wait, or once the first has waited this long: placing
// takes fewer round trips a file than uploading, so other clients wait for the lock no longer
// than that, and an interrupted command takes back no more.
constexpr qsizetype kPlacedTogether = 64;
constexpr qint64 kLongestWaitMs = 500;

// Where looking for a free name failed: in the catalogue (whose transaction is lost then) or on
// the store.
struct NameFailure {
    bool inCatalogue = false;
    QString reason;
};

// Which of these stored names rows carry, in one statement.
Result<QSet<QString>> namesInUse(qjhs::Session& session, const QStringList& names)
{
    Recordset rows;
    rows.open(statements::namesInUse(names), session.Conn(), CursorType::Keyset, LockType::ReadOnly);
    QSet<QString> taken;
    for (; !rows.eof(); rows.moveNext())
        taken.insert(statements::withoutTrailingBlanks(rows.field(0).toString()));
    if (Outcome read = rows.status(); !read)
        return read.failure();
    return taken;
}

// What is known of stored names: those the catalogue was asked about together, those in use (by
// its rows, or placed by this batch), and those the server said it did not carry when the files
// were uploaded.
struct KnownNames {
    QSet<QString> asked;
    QSet<QString> inUse;
    QSet<QString> freeOnServer;
};

// The first prefix from `seconds` on whose stored name no row names and no server file carries.
Result<int, NameFailure> freeSeconds(
    qjhs::Session& session, wl::FtpChannel& server, const KnownNames& known, const QString& fileName, int seconds)
{
    for (int tries = 0; tries < kNamesTried; ++tries, ++seconds) {
        const QString name = transfer::storedName(seconds, fileName);
        if (known.inUse.contains(name))
            continue;
        if (!known.asked.contains(name)) {
            const Result<QSet<QString>> inUse = namesInUse(session, {name});
            if (!inUse)
                return NameFailure{true, inUse.failure().reason};
            if (!inUse->isEmpty())
                continue;
        }
        if (known.freeOnServer.contains(name))
            return seconds;
        const Result<bool> onServer = server.exists(name);
        if (!onServer)
            return NameFailure{false, onServer.failure().reason};
        if (!*onServer)
            return seconds;
    }
    return NameFailure{false, u"没有空闲的存储文件名"_s};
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

} // namespace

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
    removeStaleUploadsOnce(m_channel);
    // The stored name is chosen when the file is placed; meanwhile the upload has a name of its
    // own. The first file of a batch asks the catalogue about its name all the same, so that a
    // catalogue that cannot answer is found before a byte is sent.
    const QString wanted = transfer::storedName(request.seconds, request.fileName);
    if (m_waiting.isEmpty()) {
        if (const Result<QSet<QString>> asked = namesInUse(m_session, {wanted}); !asked)
            return StoreFailure{Step::Upload, asked.failure().reason};
    }
    const Result<wl::FtpChannel::Upload> uploaded = m_channel.upload(request.localPath, wanted);
    if (!uploaded)
        return StoreFailure{Step::Upload, uploaded.failure().reason};
    if (m_waiting.isEmpty())
        m_firstWaiting.start();
    m_waiting.append({request, uploaded->temporary, uploaded->askedNameStands == false});
    return {};
}

bool StoreBatch::due() const
{
    return m_waiting.size() >= kPlacedTogether || (!m_waiting.isEmpty() && m_firstWaiting.elapsed() >= kLongestWaitMs);
}

QList<StoreBatch::Placed> StoreBatch::place()
{
    if (m_waiting.isEmpty())
        return {};
    // Among clients of this program the catalogue decides who takes a name: under its one lock
    // each name is looked up (another client may take it any time before), renamed into place
    // and catalogued; a rename on the store alone would replace the other client's file. Such a
    // client places its files under the same lock, so a name the server did not carry at upload
    // time and no row names now is free: only a file whose client died before its row came can
    // stand there, and that one nobody was told was stored.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    // For each upload: its stored name once in place and catalogued, or why it is not.
    QList<std::optional<Stored>> inPlace(waiting.size());
    QList<StoreFailure> failures(waiting.size());
    catalogue::ExclusiveWrite names(m_session.Conn());
    // Set once a catalogue statement failed: the transaction and what was written in it are
    // lost (PostgreSQL takes no further statement in it).
    std::optional<Failure> lost;
    if (Outcome held = names.begin(); !held)
        lost = held.failure();
    // The names the files would take are asked in one statement; a name found in use is followed
    // by the next free one, asked name by name.
    KnownNames known;
    if (!lost) {
        QStringList wanted;
        for (const Waiting& upload : waiting)
            wanted.append(transfer::storedName(upload.request.seconds, upload.request.fileName));
        const Result<QSet<QString>> inUse = namesInUse(m_session, wanted);
        if (inUse)
            known = {QSet<QString>(wanted.begin(), wanted.end()), *inUse, {}};
        else
            lost = inUse.failure();
        for (qsizetype i = 0; i < waiting.size(); ++i) {
            if (waiting.at(i).wantedFreeOnServer)
                known.freeOnServer.insert(wanted.at(i));
        }
    }
    // The rows go in one statement once every file is in place.
    Recordset rows;
    rows.open(statements::allFiles(), m_session.Conn(), CursorType::Keyset, LockType::BatchOptimistic);
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const Waiting& upload = waiting.at(i);
        if (lost) {
            m_channel.discardUpload(upload.temporary);
            failures[i] = {Step::Row, lost->reason};
            continue;
        }
        const QString& fileName = upload.request.fileName;
        const Result<int, NameFailure> free
            = freeSeconds(m_session, m_channel, known, fileName, upload.request.seconds);
        Outcome renamed = free ? Outcome() : Outcome(Failure{free.failure().reason});
        if (renamed)
            renamed = m_channel.rename(upload.temporary, transfer::storedName(*free, fileName));
        if (!renamed) {
            if (!free && free.failure().inCatalogue)
                lost = renamed.failure();
            m_channel.discardUpload(upload.temporary);
            failures[i] = {Step::Upload, renamed.failure().reason};
            continue;
        }
        inPlace[i] = Stored{*free, transfer::storedName(*free, fileName)};
        known.inUse.insert(inPlace.at(i)->name);
        addRow(rows, m_session, upload.request, inPlace.at(i)->name);
    }
    if (!lost) {
        if (Outcome added = rows.updateBatch(); !added)
            lost = added.failure();
    }
    const auto firstInPlace
        = std::find_if(inPlace.cbegin(), inPlace.cend(), [](const auto& s) { return s.has_value(); });
    bool kept = true;
    if (firstInPlace != inPlace.cend()) {
        const Outcome committed = lost ? Outcome(*lost) : names.commit();
        if (!committed) {
            names.rollback();
            // A commit whose answer was lost may have committed, all rows or none: one row is
            // asked about again, on a connection opened anew, before the files are taken back.
            const Result<bool> catalogued = lost ? Result<bool>(false) : rowStands(m_session, (*firstInPlace)->name);
            kept = catalogued && *catalogued;
            for (qsizetype i = 0; !kept && i < waiting.size(); ++i) {
                if (!inPlace.at(i))
                    continue;
                if (catalogued)
                    (void)m_channel.remove(inPlace.at(i)->name);
                failures[i] = {Step::Row, committed.failure().reason};
            }
        }
    }
    QList<Placed> placed;
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        if (inPlace.at(i) && kept)
            placed.append({waiting.at(i).request, *inPlace.at(i)});
        else
            placed.append({waiting.at(i).request, failures.at(i)});
    }
    return placed;
}

void StoreBatch::discard()
{
    for (const Waiting& upload : std::exchange(m_waiting, {}))
        m_channel.discardUpload(upload.temporary);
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
