/*
 * A service that keeps each stored file readable by exactly the accounts the catalogue names, and
 * checks passwords sent in sealed boxes for move-overs. runForever calls runOnce. runOnce loads or
 * makes a key pair, connects and listens on two channels, publishes the public key, settles
 * pending move-overs, sets the access of every stored file and removes stale uploads.
 * waitForChanges then handles each notice as it arrives. A failed step ends the pass, and the loop
 * reconnects after a pause. The one connection and the key pair are shared by every method.
 */
#include "StoreSync.h"

#include "StoreAccess.h"
#include "account/PasswordHash.h"
#include "transfer/FtpWire.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sodium.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace storesync {

namespace {

// An upload file that has gone unmodified for 24 hours (86400 seconds) counts as left behind.
constexpr qint64 kLeftoverAgeSeconds = 24 * 60 * 60;
// How often leftovers are looked for while nothing else happens.
constexpr int kCleanupEveryMs = 60 * 60 * 1000;

void say(const QString& text)
{
    // Every message goes to standard error behind a fixed prefix.
    std::fprintf(stderr, "quillory-store-sync: %s\n", qPrintable(text));
}

// Columns are name, lx, uid, and rowsOf reads them by number. The LEFT JOIN keeps rows whose
// account has no people entry, with a null uid.
const char* const kRows = "SELECT l.name, l.lx, p.uid FROM lbname l LEFT JOIN quillory_people p ON p.us = l.us";

// Takes rows first up to, but not including, end. A null uid stays unset instead of becoming 0.
std::vector<Row> rowsOf(PGresult* result, int first, int end)
{
    std::vector<Row> rows;
    for (int i = first; i < end; ++i) {
        Row row;
        row.lx = QString::fromUtf8(PQgetvalue(result, i, 1));
        if (!PQgetisnull(result, i, 2))
            row.uid = static_cast<uid_t>(QByteArray(PQgetvalue(result, i, 2)).toUInt());
        rows.push_back(row);
    }
    return rows;
}

} // namespace

StoreSync::StoreSync(QString conninfo, QString storeFolder, QString keyFile)
    : m_conninfo(std::move(conninfo))
    , m_store(std::move(storeFolder))
    , m_keyFile(std::move(keyFile))
{
}

StoreSync::~StoreSync()
{
    if (m_conn)
        PQfinish(m_conn);
    // The secret key is zeroed before its memory goes.
    sodium_memzero(m_secretKey.data(), static_cast<size_t>(m_secretKey.size()));
}

// Parameters go as text when values are given. Any status other than rows or command success is
// logged under what, and the call returns null.
StoreSync::ResultPtr StoreSync::query(const char* statement, const QList<QByteArray>& values, const QString& what)
{
    // texts points into values, which outlive the call.
    std::vector<const char*> texts;
    for (const QByteArray& value : values)
        texts.push_back(value.constData());
    // Without values, PQexec runs the text as is, which lets one call carry several statements, as
    // connect's two LISTENs do.
    ResultPtr result(values.isEmpty()
            ? PQexec(m_conn, statement)
            : PQexecParams(m_conn, statement, int(texts.size()), nullptr, texts.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
        return result;
    say(what + u": "_s + QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed());
    return nullptr;
}

void StoreSync::setAccess(const QFileInfo& file, const std::vector<Row>& rows)
{
    QString why;
    // The owner is the file's Unix owner on disk, not anything the catalogue says.
    if (!apply(file.filePath(), accessFor(static_cast<uid_t>(file.ownerId()), rows), why))
        say(u"the access of "_s + file.fileName() + u" cannot be set: "_s + why);
}

bool StoreSync::loadKey()
{
    // Loaded once per process; a reconnect reuses the pair.
    if (!m_publicKey.isEmpty())
        return true;
    if (sodium_init() < 0)
        return false;
    QFile file(m_keyFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray both = file.readAll();
        // The file must hold exactly the public key followed by the secret key.
        if (both.size() != crypto_box_PUBLICKEYBYTES + crypto_box_SECRETKEYBYTES) {
            say(u"the key file is not a key: "_s + m_keyFile);
            return false;
        }
        m_publicKey = both.left(crypto_box_PUBLICKEYBYTES);
        m_secretKey = both.mid(crypto_box_PUBLICKEYBYTES);
        return true;
    }
    // When the file cannot be opened, a new pair is made. O_EXCL below refuses to overwrite a file
    // that exists but could not be read.
    m_publicKey.resize(crypto_box_PUBLICKEYBYTES);
    m_secretKey.resize(crypto_box_SECRETKEYBYTES);
    crypto_box_keypair(
        reinterpret_cast<unsigned char*>(m_publicKey.data()), reinterpret_cast<unsigned char*>(m_secretKey.data()));
    // Readable by this service alone; made once, before any request can be sealed to it.
    QDir().mkpath(QFileInfo(m_keyFile).absolutePath());
    const int made = ::open(QFile::encodeName(m_keyFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const QByteArray both = m_publicKey + m_secretKey;
    // A short write counts as a failure.
    const bool written = made >= 0 && ::write(made, both.constData(), static_cast<size_t>(both.size())) == both.size();
    if (made >= 0)
        ::close(made);
    if (!written) {
        say(u"the key file cannot be made: "_s + m_keyFile);
        // With the public key cleared, the next loadKey tries again instead of using an unsaved
        // pair.
        m_publicKey.clear();
        return false;
    }
    return true;
}

bool StoreSync::publishKey()
{
    // On a conflict over one, the stored key is replaced, so the table holds the latest key.
    return query("INSERT INTO quillory_checker (public_key) VALUES ($1)"
                 " ON CONFLICT (one) DO UPDATE SET public_key = EXCLUDED.public_key",
               {m_publicKey.toBase64()}, u"the checker's key cannot be published"_s)
        != nullptr;
}

bool StoreSync::settleMoveOvers()
{
    // Only requests with a sealed password and no outcome yet. The LEFT JOIN gives a null password
    // when the account has no name row.
    const ResultPtr waiting = query("SELECT m.id, m.sealed, n.password FROM quillory_move_overs m"
                                    " LEFT JOIN name n ON n.us = m.us WHERE m.outcome IS NULL AND m.sealed IS NOT NULL",
        {}, u"the move-overs cannot be read"_s);
    if (!waiting)
        return false;
    for (int i = 0; i < PQntuples(waiting.get()); ++i) {
        const QByteArray sealed = QByteArray::fromBase64(PQgetvalue(waiting.get(), i, 1));
        // A sealed box is crypto_box_SEALBYTES longer than its message. A shorter input gets an
        // empty buffer and is not opened.
        QByteArray password(std::max<qsizetype>(0, sealed.size() - crypto_box_SEALBYTES), Qt::Uninitialized);
        const bool opened = sealed.size() >= crypto_box_SEALBYTES
            && crypto_box_seal_open(reinterpret_cast<unsigned char*>(password.data()),
                   reinterpret_cast<const unsigned char*>(sealed.constData()),
                   static_cast<unsigned long long>(sealed.size()),
                   reinterpret_cast<const unsigned char*>(m_publicKey.constData()),
                   reinterpret_cast<const unsigned char*>(m_secretKey.constData()))
                == 0;
        // The result is false when the box does not open, the account has no stored password, or
        // the hash does not match; each case still settles the request.
        const bool right = opened && !PQgetisnull(waiting.get(), i, 2)
            && passwords::verify(QString::fromUtf8(PQgetvalue(waiting.get(), i, 2)), QString::fromUtf8(password));
        // The opened password is wiped before the next request.
        sodium_memzero(password.data(), static_cast<size_t>(password.size()));
        // A failed settle ends the pass, and the whole run starts over on a new connection.
        if (!query("SELECT quillory_settle_move_over($1, $2)",
                {QByteArray(PQgetvalue(waiting.get(), i, 0)), right ? "true" : "false"},
                u"a move-over cannot be settled"_s))
            return false;
    }
    return true;
}

bool StoreSync::connect()
{
    // A reconnect frees the old connection first; a connection that failed stays in m_conn until
    // then.
    if (m_conn)
        PQfinish(m_conn);
    m_conn = PQconnectdb(m_conninfo.toUtf8().constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        say(u"the catalogue cannot be reached: "_s + QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        return false;
    }
    // A notice on quillory_move_over settles requests; any other notice reconciles the file named
    // in its payload.
    return query("LISTEN quillory_store; LISTEN quillory_move_over", {}, u"cannot listen for the catalogue's changes"_s)
        != nullptr;
}

bool StoreSync::reconcileAll()
{
    // Listening first: a change made while this reads is heard afterwards and set again.
    const ResultPtr result = query(
        QByteArray(kRows).append(" ORDER BY l.name").constData(), {}, u"the catalogue's files cannot be read"_s);
    if (!result)
        return false;
    std::map<QString, std::vector<Row>> byName;
    const int count = PQntuples(result.get());
    // Example: names a, a, b give a with rows 0–1 and b with row 2.
    for (int first = 0; first < count;) {
        const QString name = QString::fromUtf8(PQgetvalue(result.get(), first, 0));
        int end = first + 1;
        while (end < count && QString::fromUtf8(PQgetvalue(result.get(), end, 0)) == name)
            ++end;
        byName.emplace(name, rowsOf(result.get(), first, end));
        first = end;
    }
    const QDir store(m_store);
    int looked = 0;
    // Upload files are skipped. A file with no rows gets the empty list, so only its owner may
    // read it.
    for (const QFileInfo& file : store.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (wl::ftpwire::isUploadName(file.fileName()))
            continue;
        const auto found = byName.find(file.fileName());
        setAccess(file, found == byName.end() ? std::vector<Row>() : found->second);
        ++looked;
    }
    // The count includes files whose access could not be set.
    say(u"%1 stored files set as the catalogue says"_s.arg(looked));
    return true;
}

bool StoreSync::reconcile(const QString& storedName)
{
    // Ignored names return true, so listening goes on. An empty name points at the store folder
    // itself, which is not a file.
    const QFileInfo file(QDir(m_store).filePath(storedName));
    // A name is set only when it names a file right in the store; nothing else is touched.
    if (storedName.contains(u'/') || storedName == u".." || !file.isFile() || file.isSymLink())
        return true;
    const ResultPtr result = query(QByteArray(kRows).append(" WHERE l.name = $1").constData(), {storedName.toUtf8()},
        u"the rows of "_s + storedName + u" cannot be read"_s);
    if (!result)
        return false;
    setAccess(file, rowsOf(result.get(), 0, PQntuples(result.get())));
    return true;
}

void StoreSync::removeLeftovers()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo& file : QDir(m_store).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Age comes from the modification time. A removal that fails is silent and is tried again
        // at the next sweep.
        if (wl::ftpwire::isUploadName(file.fileName()) && file.lastModified().secsTo(now) >= kLeftoverAgeSeconds
            && QFile::remove(file.filePath()))
            say(u"removed an upload left behind: "_s + file.fileName());
    }
}

void StoreSync::waitForChanges()
{
    // The deadline is checked after every wake, so cleanup still runs hourly while notices keep
    // coming.
    QDateTime nextCleanup = QDateTime::currentDateTimeUtc().addMSecs(kCleanupEveryMs);
    for (;;) {
        pollfd socket{PQsocket(m_conn), POLLIN, 0};
        // poll waits for data or for the next cleanup. A passed deadline gives 0, so poll returns
        // at once.
        const int waitMs = static_cast<int>(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(nextCleanup)));
        // An interrupted poll goes round again; any other poll error returns, and runForever
        // reconnects.
        if (poll(&socket, 1, waitMs) < 0 && errno != EINTR)
            return;
        if (QDateTime::currentDateTimeUtc() >= nextCleanup) {
            removeLeftovers();
            nextCleanup = QDateTime::currentDateTimeUtc().addMSecs(kCleanupEveryMs);
        }
        // PQconsumeInput reads whatever arrived and fails when the connection is lost.
        if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK)
            return;
        while (PGnotify* notice = PQnotifies(m_conn)) {
            const bool moveOver = qstrcmp(notice->relname, "quillory_move_over") == 0;
            const QString storedName = QString::fromUtf8(notice->extra);
            // relname and extra are copied out before the notice is freed.
            PQfreemem(notice);
            // A move-over notice settles every pending request, not just one. Any failure returns
            // so the connection is made again.
            if (!(moveOver ? settleMoveOvers() : reconcile(storedName)))
                return;
        }
    }
}

bool StoreSync::runOnce()
{
    // Each step needs the one before it: the key before publishing, and the connection before any
    // statement.
    if (!loadKey() || !connect() || !publishKey() || !settleMoveOvers() || !reconcileAll())
        return false;
    removeLeftovers();
    return true;
}

void StoreSync::runForever()
{
    // After failed passes the pause doubles up to 30 seconds (1, 2, 4, 8, 16, 30). After a lost
    // connection it is 1 second again.
    int pauseSeconds = 1;
    for (;;) {
        if (runOnce()) {
            pauseSeconds = 1;
            waitForChanges();
            say(u"the catalogue connection went; connecting again"_s);
        }
        QThread::sleep(pauseSeconds);
        pauseSeconds = std::min(pauseSeconds * 2, 30);
    }
}

} // namespace storesync
